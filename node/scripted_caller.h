// Test-only: a caller on the far end of a memory line who answers each
// trigger text the node sends with its reply, in order ("<hang up>" closes
// the line instead), and answers the terminal probe as an ANSI terminal does.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory_line.h"

namespace quorim::node {

class ScriptedCaller {
 public:
  ScriptedCaller(MemoryLine* line, std::vector<std::pair<std::string, std::string>> script)
      : line_(line), script_(script.begin(), script.end()) {
    line_->OnReceive([this](const uint8_t* d, size_t n) {
      seen_.append(reinterpret_cast<const char*>(d), n);
      all_.append(reinterpret_cast<const char*>(d), n);
      if (seen_.find("\x1b[6n") != std::string::npos) {
        seen_.erase(0, seen_.find("\x1b[6n") + 4);
        line_->Write(std::string("\x1b[1;1R"));
      }
      while (!script_.empty()) {
        size_t at = seen_.find(script_.front().first);
        if (at == std::string::npos) break;
        seen_.erase(0, at + script_.front().first.size());
        std::string reply = script_.front().second;
        const std::string trigger = script_.front().first;
        script_.pop_front();
        if (onTrigger) onTrigger(trigger);
        if (reply == "<hang up>") {
          line_->Close();
          return;
        }
        line_->Write(reply);
      }
    });
  }
  const std::string& all() const { return all_; }
  bool done() const { return script_.empty(); }
  // Runs as each trigger is seen, before its reply goes out.
  std::function<void(const std::string&)> onTrigger;

 private:
  MemoryLine* line_;
  std::deque<std::pair<std::string, std::string>> script_;
  std::string seen_, all_;
};

}  // namespace quorim::node
