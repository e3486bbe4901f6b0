# How signup_defaults.dat was made: the USERFILE.DAT record of the
# sign-up in signup_test.cpp, laid out field by field from the record's
# offset table (not from the code under test). Run from node/testdata.
import calendar
import struct

rec = bytearray(1048)


def s(off, width, text):
    b = text.encode('ascii').ljust(width, b' ')
    assert len(b) == width
    rec[off:off + width] = b


def i16(off, v):
    rec[off:off + 2] = struct.pack('<h', v)


def i32(off, v):
    rec[off:off + 4] = struct.pack('<i', v)


def f32(off, v):
    rec[off:off + 4] = struct.pack('<f', v)


s(0, 40, 'John Smith')        # handle
s(40, 40, 'John Smith')       # realName
s(80, 40, '12 Main Street')   # address
s(120, 32, 'Springfield')     # city
s(152, 3, 'IL')               # state
s(155, 10, '62701')           # zip
s(165, 12, '555-1234')        # phone1
s(177, 12, '')                # phone2
s(189, 8, '')                 # password: blank, the hash is in USERFILE.PWD
i16(197, 0)                   # forwardOn
s(199, 40, '')                # forwardName
i32(239, 0)                   # forwardUser
s(243, 80, '')                # forwardAddress
i16(323, 0)                   # forwardNetwork
f32(325, 0.0)                 # chargeRate
f32(329, 0.0)                 # chargeTotal
i16(333, 0)                   # sortedFileList
i16(335, 24)                  # pageLength
i16(337, 7)                   # birthMonth
i16(339, 15)                  # birthDay
i16(341, 1985)                # birthYear
s(343, 26, '     F')          # flagLetters: F (position 6), an ANSI caller
i32(369, 0)                   # accessFlags
i16(373, 10)                  # securityLevel = newUserSecurity
s(375, 6, '261219')           # lastCallDate
i16(381, 60)                  # dailyTimeLimit = newUserMinutes
i16(383, 0)                   # minutesToday
i32(385, 0)                   # totalCalls
i32(389, 0)                   # totalMinutes
i16(393, 1)                   # emulation: ANSI
i16(395, 1)                   # ratioEnforced
i16(397, 0)                   # verifyBirthday: cleared by the birth date
for off, code in ((399, 7), (400, 0), (401, 2), (402, 5), (403, 5), (404, 1), (405, 2)):
    rec[off] = code           # colour codes
for k in range(8):
    s(406 + 12 * k, 12, '')   # extra fields
s(502, 160, '')               # macro1
s(662, 160, '')               # macro2
for off in (822, 826, 830, 834, 838, 842, 846):
    i32(off, 0)               # counters, reserved
i16(850, 0)                   # timeBankMinutes
i32(852, 100)                 # credits = newUserCredits
s(856, 16, '')                # reserved, blank
s(872, 1, '')                 # defaultProtocol
s(873, 3, '')                 # doorMacroPart1
s(876, 4, '')                 # doorMacroPart2
# 880..901 reserved: 0
s(902, 6, '')                 # expiryDate
# 908..913 reserved: 0
i32(914, calendar.timegm((2026, 12, 19, 12, 0, 0)))  # newFilesSince: the test clock
i16(918, 2)                   # fileListStyle
# 920..1047 reserved: 0
open('signup_defaults.dat', 'wb').write(rec)
