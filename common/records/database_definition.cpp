/*
 * Describes the base and area record to the record library and opens the file that holds it.
 * Layout ties each struct member to a byte offset and width, and a caller reads or writes single
 * records through the RecordFile that OpenDatabaseConfig fills.
 */
#include "common/records/database_definition.h"

#include "common/records/shared_file.h"

namespace quorim {

const rec::Layout<DatabaseDefinition>& DatabaseDefinition::Layout() {
  using D = DatabaseDefinition;
  // The fields leave no gaps: each offset is the previous offset plus its width, ending at 103 +
  // 28 = 131. The one-byte letter at 74 puts the later numbers at odd offsets, so changing a width
  // shifts everything after it.
  static const rec::Layout<D> l{"DatabaseDefinition", kDatabaseDefinitionSize, {
      {"baseName", 0, 8, &D::baseName},
      {"path", 8, 32, &D::path},
      {"title", 40, 32, &D::title},
      {"privateArea", 72, 2, &D::privateArea},
      {"groupLetter", 74, 1, &D::groupLetter},
      {"maxMessages", 75, 2, &D::maxMessages},
      {"readSecurity", 77, 2, &D::readSecurity},
      {"writeSecurity", 79, 2, &D::writeSecurity},
      {"minimumAge", 81, 2, &D::minimumAge},
      {"accessFlagMask", 83, 4, &D::accessFlagMask},
      {"taglineFile", 87, 2, &D::taglineFile},
      {"nameMode", 89, 2, &D::nameMode},
      {"randomTitleFile", 91, 2, &D::randomTitleFile},
      {"offlineConference", 93, 2, &D::offlineConference},
      {"moderatorUser", 95, 2, &D::moderatorUser},
      {"networkValidation", 97, 2, &D::networkValidation},
      {"fileRequestsAllowed", 99, 2, &D::fileRequestsAllowed},
      {"cdRomArea", 101, 2, &D::cdRomArea},
      {"reservedText", 103, 28, &D::reservedText},
  }};
  return l;
}

IoStatus OpenDatabaseConfig(const std::string& dir, rec::RecordFile& out, int64_t* count) {
  IoStatus s = OpenSharedRecords(dir, kDatabaseConfigFile, kDatabaseDefinitionSize, out);
  // The count is set only on success; after a failure the caller's variable keeps its old value.
  if (s && count) *count = out.Count();
  return s;
}

}  // namespace quorim
