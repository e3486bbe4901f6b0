English (Default)
' Default prompts of a new installation. Blocks must stay in order 1, 2, 3 ...:
' a prompt's number is its position. A line ending in < has no line end;
' %p %b %h %l are the caller's prompt, base, highlight and line colours.
' Compile with: tstring DEFAULT.S
~1 Login: welcome before the name is asked

%hWelcome!%b
~2 Login: name
%pEnter your handle, real name or user number: <
~3 Login: password
%pPassword: <
~4 Login: name not found
%hThat name is not on file.%b
~5 Login: wrong password
%hIncorrect password.%b
~6 Login: system password for the sysop
%pSystem password: <
~7 New user: board password
%pNew user password: <
~8 Terminal detection
Detecting your terminal type...
~9 New-files scan: days back
%pScan for new files since how many days ago? <
~10 Topic list heading

%hMessage Topics%b
~11 Topic choice
%pSelect topic (1-%s, I=Index, ?=List, Q=Quit): <
~12 Topic index heading

%hTopics and their message bases:%b
~13 E-mail address: DIRECTlink offered to the sysop
  D) DIRECTlink
~14 E-mail address: choose a network
%pSend to: L)ocal user, A)ddress book, network number, Q)uit [L]: <
~15 E-mail address: local user
%pUser name or number: <
~16 E-mail address: DIRECTlink number
%pDIRECTlink number: <
~17 E-mail address: address on a network
%pAddress on %s (name@system): <
~18 E-mail address: system
%pSystem: <
~19 The more pause
%p(More)<
~20 Full-screen editor: title line
%hTitle: %b%s<
~21 Full-screen editor: colour chart
%pColours: <
~22 Full-screen editor: menu
%pS)ave, A)bort, U)pload, C)ontinue: <
~23 Full-screen editor: status line
%pCtrl-Z saves, Ctrl-K shows the commands, ESC for the menu<
~24 Full-screen editor: local upload path
%pPath of the file to load: <
~25 Function-block menu: database line start
%b[<
~26 Function-block menu: current database number
%h%s%b] <
~27 Function-block menu: command prompt
%pCommand (?=Menu): <
~28 Birth date: month
%pMonth of your birth (1-12): <
~29 Birth date: day
%pDay of your birth (1-31): <
~30 Birth date: year
%pYear of your birth (for example 1965): <
~31 Line editor: start
%hEnter your text. /S saves, /A aborts, ? shows the commands.%b
~32 Line editor: text cleared
%hText cleared.%b
~33 Line editor: text to change
%pText to find: <
~34 Line editor: replacement
%pReplace with: <
~35 Line editor: out of room
%hOut of room for more text.%b
~36 Line editor: line limit
%hThe message is full (200 lines).%b
~37 Database list heading

%hMessage Bases%b
~38 Database list: column heading
 ##  Name
~39 Door list heading

%hDoors Available%b
~40 Door choice
%pDoor number (1-%s, ?=List, Q=Quit): <
~41 Door in use
%h%s is in use on another line. Please try again later.%b
~42 Door too expensive
%hYou do not have enough credits for that door.%b
~43 Credits charged
%h%s credit(s) charged.%b
~44 No doors
%hNo doors are available.%b
~45 Line editor full-screen list: header
%hMessage text%b
~46 Line editor full-screen list: footer
%hEnd of text%b
~47 Database choice
%pSelect base (1-%s, T=Topic, ?=List, Q=Quit): <
~48 Last-read pointers: choice
%pBase to set (1-%s, T=Topic, R=Reset all, ?=List, Q=Quit): <
~49 Last-read pointers: reset all
%pMark every base in this topic as read<
~50 Batch queue full
%hYour download queue is full.%b
~51 Batch: file already queued
%hThat file is already in your queue.%b
~52 Batch: file queued
%h%s added to your download queue.%b
~53 (unused)
~54 Batch list heading

%h ## File name     Bytes    Min%b
~55 Batch list totals
%h                  Total: <
~56 (unused)
~57 Batch: remove which entry
%pRemove which file (1-%s, Q=Quit): <
~58 Batch: not enough time for the queue
%hYou do not have enough time left for the files in your queue.%b
~59 Batch: checking the queue
%hChecking your queue...%b
~60 Batch: entry allowed
OK
~61 Batch: not every entry allowed
%hSome files in your queue cannot be sent. Please remove them first.%b
~62 Log off after the transfer
%pLog off when the transfer is done<
~63 Log-off count-down

%hLogging off in 5 seconds. Press any key to stay on.%b
~64 CD-ROM area
%hThis file is on CD-ROM; please allow a moment for it to be copied.%b
~65 File missing
%hThat file is not available at the moment.%b
~66 Not enough time for the file
%hYou do not have enough time left to download that file.%b
~67 Ratio too low

%hYour upload/download ratio must be at least %s to download.%b
~68 Not enough credits for the file
%hYou do not have enough credits to download that file.%b
~69 Protocol choice
%pProtocol (?=List, Q=Quit): <
~70 Protocol choice with a default
%pProtocol (Enter=%s, ?=List, Q=Quit): <
~71 Protocol list end
%b(Q) Quit
~72 File entry display: heading

%hFile Information%b
~73 File entry: record number
%bRecord    : <
~74 File entry: name
%bFile name : <
~75 File entry: date
%bUploaded  : <
~76 File entry: uploader
%bUploader  : <
~77 File entry: description
%bDescription: <
~78 File entry: size
%bSize      : <
~79 File entry: size unit
 bytes
~80 File entry: off-line
%hThis file is off-line. Ask the sysop to bring it back.%b
~81 File entry: transfer time
%bEstimated transfer time: %h%s%b minute(s)
~82 Batch: add a file
%pFile name to add (%s queued, Enter=Done): <
~83 Batch menu
%pQ)uit, A)dd, R)emove, C)lear, L)ist, Enter=Download: <
~84 Batch: file not found
%h%s was not found.%b
~85 Language choice
%pChoose your language (?=List): <
~86 Yes/no, default yes
%p (Y/n)? <
~87 Yes/no, default no
%p (y/N)? <
~88 Yes
Yes<
~89 No
No<
~90 Download starting
%hStart your download now. Press Ctrl-X several times to abort.%b
~91 Upload starting
%hStart your upload now. Press Ctrl-X several times to abort.%b
~92 Transfer finished
%hTransfer complete.%b
~93 Ratio: uploads
%bUploaded K:   <
~94 Ratio: downloads
%bDownloaded K: <
~95 Ratio: the ratio
%bRatio:        <
~96 Upload intake: file being checked
%hChecking %s...%b
~97 Upload description
%pDescription: <
~98 Upload: long description
%pWrite a longer description of the file<
~99 Upload intake done
%hThank you for the upload.%b
~100 File list: file pattern
%pFile name or pattern (Enter=All): <
~101 File search: keyword
%pKeyword to search for: <
~102 File list: all areas
%pSearch all file areas<
~103 File list: new files heading

%hNew files since your last scan%b
~104 File list: keyword search heading

%hFiles matching your keyword%b
~105 File list: start hint
%bPress Ctrl-C or space to stop, P to pause.
~106 (unused)
~107 File list: no such record
%h%s is not a file number on this page.%b
~108 (unused)
~109 (unused)
~110 File list: heading
%h ## File name     Size   Date     Description%b
~111 (unused)
~112 File list: tagging hint
%pUp/Down to move, Space to tag, Enter when done<
~113 File list: page prompt
%pNumber to tag, Enter=More, Q=Quit: <
~114 File list: page prompt with tagged files
%pNumber to tag, Space=Move, Enter=More, D=Download tagged, Q=Quit: <
~115 No write access to the area
%hYou cannot upload to this area.%b
~116 No disk space
%hThere is no room for uploads at the moment.%b
~117 Upload: space heading

%hUpload space%b
~118 Upload: describe first
%pDescribe your files before uploading<
~119 Upload: protocol ready
%hReady to receive.%b
~120 Upload: time given back
%h%s minute(s) given back for your upload.%b
~121 Upload: file name
%pFile name (Enter=Done): <
~122 Upload: checking the name
%bChecking<
~123 Upload: name refused
%hThat name is already on file or not allowed. Please choose another.%b
~124 Upload: name accepted
 OK
~125 Upload description: file
%bDescription of %h%s%b:
~126 Upload description: input
%p: <
~127 Area entries: which record
%pStart at record (1-%s, Enter=First, Q=Quit): <
~128 Review uploads heading

%hReview New Uploads%b
~129 Review uploads: none
%hThere are no new uploads to review.%b
~130 Archive contents
%hReading the archive...%b
~131 (unused)
~132 Disk space: total
%bTotal space: %h%s%b
~133 Disk space: free
%bFree space:  %h%s%b
~134 Top downloads heading

%hMost Downloaded Files%b
~135 Top downloads: count
%bThe top %s files:
~136 Add files: pattern
%pFile pattern to add: <
~137 Add files: all areas
%pAdd from every area of this topic<
~138 Add files: area
%bArea: <
~139 Access summary: level
%bYour security level is %h%s%b. You may:
~140 Access: autopost
 - add notices to the autopost board
~141 Access: e-mail
 - send e-mail
~142 Access: attachments to the sysop
 - attach files to mail for the sysop
~143 Access: attachments
 - attach files to any mail
~144 Access: sysop
 - use every sysop function
~145 Access: carbon copies
 - send carbon copies
~146 Access: mail lists
 - send mail to mailing lists
~147 Access: no ratio
 - download without a ratio
~148 Download charged
%h%s credit(s) taken for the download.%b
~149 Free download
%hThat file is free.%b
~150 Upload credited
%h%s credit(s) given for the upload.%b
~151 Random title offer
%pUse a random title<
~152 Title offer
%bTitle (Enter=%h%s%b)
~153 Title input
%pTitle: <
~154 Recent callers heading

%hRecent Callers%b
~155 Recent callers: the last %s

%hThe Last %s Callers%b
~156 Message header: title
%bTitle: <
~157 Message header: date
%bDate : <
~158 Message header: system
%bSystem: <
~159 Message header: sender
%bFrom : <
~160 Message header: recipient
%bTo   : <
~161 Message header: attached file
%bFile : <
~162 Message header: attachment size
%bSize : <
~163 Message header: attachment separator
   <
~164 E-mail menu
%pE-mail: L)ists, S)end, Q)uit: <
~165 Mail lists: none
%hYou have no mailing lists.%b
~166 Mail lists: which list
%pList number (Q=Quit): <
~167 Mail lists: unused number
(empty)
~168 Mail lists: new list name
%pName of the new list: <
~169 Mail list members heading
%hMembers:%b
~170 Mail list menu
%pA)dd, D)elete, C)lear list, L)ist, Q)uit: <
~171 Mail list: delete the list
%pDelete this whole list<
~172 Mail list member
%b%s<
~173 Mail read filter
%pRead: E)-mail to you, A)ll, S)earch, N)ew, L)ist, Q)uit: <
~174 Search word
%pSearch for: <
~175 No mail
%hNo mail found.%b
~176 Mail list: age
%b%s day(s) <
~177 Mail list: sender
%b  From: <
~178 Mail list: recipient
%b  To: <
~179 Mail list: choice
%pRead which (1-%s, Q=Quit): <
~180 Mail reader command
%pR)eply, D)elete, F)orward, N)ext, Q)uit: <
~181 Message deleted
%hDeleted.%b
~182 Delete the attachment
%pDelete the attached file too<
~183 Forward heading
%hForward this message to:%b
~184 Forwarded to
%bSent to: <
~185 Message reader command (full screen)
%b%s %pCommand: <
~186 Finding the answered message
%bLooking for the original message...
~187 (unused)
~188 Back up a thread level
%bBack to the previous thread level.
~189 (unused)
~190 Original message not found
%hThe original message is not here.%b
~191 Message marked private
%hMarked private.%b
~192 Message marked public
%hMarked public.%b
~193 Move message: choose base
%hMove the message to which base?%b
~194 End of a base: post a message
%pPost a message in<
~195 Quick scan question
%pScan all topics for new messages<
~196 Quick scan: topic
%hScanning %topic...%b
~197 Quick scan: nothing new in the base
%bNothing new: <
~198 Quick scan: after the base's caption
%b
~199 Quick scan: new messages start
%b<
~200 Quick scan: base done
%b - done
~201 Empty base
%hThere are no messages in this base.%b
~202 Base entry count
%bThis base has %h%s%b messages:<
~203 Reading: highest number
%bHighest message: %h%s%b
~204 Reading: next new
%bNext new message: %h%s%b
~205 Reading: which message
%pStart at (1-%s, Enter=Next, Q=Quit): <
~206 Quote the message
%pQuote the message<
~207 Mail list empty
%hThat mailing list is empty.%b
~208 Carbon copies
%pSend carbon copies<
~209 Mail forwarded
%hThat user's mail is forwarded.%b
~210 Attach a file
%pAttach a file<
~211 Attachment exists
%hA file of that name is already waiting. Please choose another name.%b
~212 Attachment not received
%hNo file was received.%b
~213 Sending a copy
%bSending...<
~214 Sent to
%b Sent to <
~215 Recipient is in the teleconference
%h%s is in the teleconference and has been told of your mail.%b
~216 Base header: local base
%b<
~217 Base header: networked base
%h(Net) %b<
~218 No write access to the base
%hYou cannot post in this base.%b
~219 Saving the message
%bSaving...
~220 Message saved
%hMessage saved in <
~221 Post credited
%h%s credit(s) given for your message.%b
~222 Who is online heading

%hWho is on line%b
~223 Settings: terminal
%b 1) Terminal type ........ %h<
~224 Settings: hot keys
%b 2) Hot keys ............. %h<
~225 Settings: page length
%b 3) Page length .......... %h<
~226 Settings: password
%b 4) Password ............. %h(hidden)
~227 Settings: screen clears
%b 5) Screen clears ........ %h<
~228 Settings: macros
%b 6) Macro 1  7) Macro 2
%b 8) Colours
~229 Settings: full-screen editor
%b 9) Full-screen editor ... %h<
~230 Settings: more keys
%b
~231 Settings: mail forwarding on
%b A) Mail forwarding ...... %h<
~232 Settings: mail forwarding off
%b A) Mail forwarding ...... %hOff
~233 Settings heading
%hYour Settings%b
~234 Settings: access summary
%b B) Access summary
~235 Settings: charge rate
%b C) Charges: rate ........ %h<
~236 Settings: charge total
%b    Charges: total ....... %h<
~237 Settings: sorted file lists
%b D) Sorted file lists .... %h<
~238 Settings: time bank
%b E) Time bank minutes .... %h<
~239 Settings: file-list style
%b F) File-list style ...... %h<
~240 Settings: quit
%b Q) Quit
~241 Settings choice
%pYour choice (?=Menu): <
~242 Time bank: balance
%bMinutes in the bank: %h%s%b
~243 Time bank: deposit limit
%bYou may deposit up to %h%s%b minutes.
~244 Time bank: withdrawal limit
%bYou may withdraw up to %h%s%b minutes.
~245 Time bank choice
%pD)eposit, W)ithdraw, Q)uit: <
~246 Time bank: deposit
%pMinutes to deposit (Q=Quit): <
~247 Time bank: deposited
%h%s minutes deposited.%b
~248 Time bank: withdraw
%pMinutes to withdraw (Q=Quit): <
~249 Time bank: withdrawn
%h%s minutes withdrawn.%b
~250 Charges: clear
%pClear your charges<
~251 Charges: change the rate
%pChange your charge rate<
~252 Charges: rate
%pRate in cents per minute (0-200): <
~253 Mail forwarding
%pForward your e-mail to another address<
~254 Terminal choice

%b 1) ASCII
 2) ANSI
 3) ANSI Enhanced
 4) RIP
 5) Tavelo Windows Client

%pYour terminal (1-5, Q=Quit): <
~255 Page length
%pLines per page (0=no pause): <
~256 New password
%pNew password: <
~257 New password again
%pAgain, to be sure: <
~258 Password unchanged
%hPassword not changed.%b
~259 Macro: current
%bCurrent macro:
~260 Macro: change
%pChange it<
~261 Macro: new text
%bType the new macro; Ctrl-Z ends it.
~262 Autopost board heading

%hAutopost Board%b
~263 Autopost board: separator
%b-----
~264 Autopost: add a notice
%pAdd a notice<
~265 Autopost: enter text
%bUp to three lines; a blank line ends.
~266 Autopost: save
%pSave your notice<
~267 Unanswered polls
%pThere are polls you have not answered. Answer them now<
~268 Sysop: file to show
%pPath of the file: <
~269 Address book: choice
%pEntry (1-%s, ?=List, Q=Quit): <
~270 Colour settings heading
%hYour Colours%b
~271 Colour: base
%b 1) Base ............. %s <
~272 Colour: prompt
%b 2) Prompt ........... %s <
~273 Colour: input
%b 3) Input ............ %s <
~274 Colour: line
%b 4) Line ............. %s <
~275 Colour: pull-down menu text
%b 5) Pulldown Menu Text %s <
~276 Colour: pull-down menu select
%b 6) Pulldown Menu Select %s <
~277 Colour: header
%b 7) Header ........... %s <
~278 Colour choice
%pChange which (1-7, ?=Show, Q=Quit): <
~279 Colour sample
Sample text
~280 Colour chart heading
%bNew colour for %h%s%b:
~281 Goodbye

%hThank you for calling, %handle. You were on for %s minute(s).%b
~282 Log off
%pLog off now<
~283 File list: building
%hBuilding the list of files...%b
~284 File list: packing
%hPacking the list...%b
~285 Checking for new mail
%hChecking your mail<
~286 New mail waiting

%hYou have %s new e-mail message(s).%b
~287 Read new mail
%pRead them now<
~288 No new mail
%hYou have no new e-mail.%b
~289 Board closed for an event
%hThe board is closed for a system event. Please call back later.%b
~290 Time cut for an event
%hA system event is due. You have %s minute(s) this call.%b
~291 Time used up

%hYour time is used up. Goodbye!%b
~292 Time of day

%bIt is %s.
~293 Minutes on
%bYou have been on for %s minute(s).
~294 Sysop chat starts

%hChat with %s. The sysop is here.%b
~295 Sysop chat ends

%hChat ended. Back to the board.%b
~296 Sysop busy
%hOne moment...%b
~297 Paging the sysop
%bPaging %s<
~298 Sysop not available
%bSorry, %s is not available right now. Please leave a message.
~299 New user: alias explanation

%bYou may use an alias (handle) on this board.
~300 New user: handle
%pHandle: <
~301 New user: checking the name
%bChecking the name...
~302 New user: name not allowed
%hThat name is not allowed. Please choose another.%b
~303 New user: name in use
%hThat name is already in use. Please choose another.%b
~304 New user: name accepted
%bName accepted.
~305 New user: real name explanation

%bPlease give your real first and last name.
~306 New user: real name
%pReal name: <
~307 New user: street address
%pStreet address: <
~308 New user: city
%pCity: <
~309 New user: state
%pState or province: <
~310 New user: postal code
%pPostal code: <
~311 New user: telephone
%pVoice telephone: <
~312 New user: second telephone
%pData or business telephone: <
~313 New user: page length
%pLines on your screen (Enter=24): <
~314 New user: password explanation

%bChoose a password of 3 to 8 characters.
~315 New user: password
%pPassword: <
~316 New user: password too short
%hThat password is too short.%b
~317 New user: password again
%pAgain, to be sure: <
~318 New user: alternative access
%pDo you qualify for the special new-user access<
~319 New user: alternative access given
%hSpecial access granted.%b
~320 New user: saving the account
%bCreating your account...
~321 New user: handle shown

%bYour name on this board: %h%s%b
~322 New user: user number
%bYour user number: %h%s%b
~323 (unused)
~324 New user: how to log in
%bYou may log in with your name or your user number.
~325 New user: keep the password
%bRemember your password; the sysop cannot tell it to you.
~326 New user: settings offer

%bYou can now set your terminal, colours and other settings.
~327 New user: open the settings
%pChange your settings now<
~328 Library: link choice
%pLink (Q=Quit): <
~329 Library: link not found
%hNo page is called '%s'. The pages are:%b
~330 Library: back to the start
%bBack to the first page.
~331 Knowledge base missing
%hThe knowledge base is not available.%b
~332 Knowledge base heading
%hKnowledge Base Search%b
~333 Knowledge base: no words yet
%b(no search words yet)
~334 Knowledge base menu
%pS)earch, A)dd word, R)emove word, C)lear, Q)uit: <
~335 Knowledge base: add a word
%pWord to add: <
~336 Knowledge base: remove a word
%pWord to remove: <
~337 Knowledge base: word not in the list
%h%s is not among your words.%b
~338 Knowledge base: searching
%bSearching<
~339 Knowledge base: nothing found
%hNothing matches your words.%b
~340 Knowledge base: hits
%h%s topic(s) found.%b
~341 Knowledge base: which topic
%pTopic (1-%s, Enter=More, Q=Quit): <
~342 User list menu
%pUser list: F)orward, B)ackward, S)earch, Q)uit: <
~343 User list: search text
%pSearch for: <
~344 User list heading
%h Name                     From                      Last on%b
~345 Polls heading
%hPolls%b
~346 No polls
%hThere are no polls at the moment.%b
~347 Poll choice
%pPoll (1-%s, V=Vote on all, ?=List, Q=Quit): <
~348 Poll vote
%pYour choice (1-%s, ?=Show again): <
~349 Network information choice
%pNetwork (S=Search, Q=Quit): <
~350 Teleconference heading
%hTeleconference%b
~351 Teleconference: room
%bYou are in room %h%s%b.
~352 Teleconference: welcome
%bWelcome, %h%s%b. Type /? for the commands.
~353 Teleconference: command
%pCommand: <
~354 Teleconference: leaving
%hLeaving the teleconference.%b
~355 Teleconference: text to send
%pMessage: <
~356 Teleconference: which channel
%pChannel number: <
~357 Teleconference: sent
%bSent.
~358 Teleconference: which room
%pRoom number (Q=Quit): <
~359 Teleconference: hidden
%bYou are hidden.
~360 (unused)
~361 Information library heading
%hInformation Library%b
~362 Library section choice
%pSection (1-%s, ?=List, Q=Quit): <
~363 Library section empty
%hThis section is empty.%b
~364 Library section empty: sysop
%pThis section is empty. Add files to it<
~365 Library: sysop keys
%bA)dd files, D)elete an entry
~366 Library entry choice
%pEntry (1-%s, ?=List, Q=Quit): <
~367 Library: delete which entry
%pEntry to delete (Q=Quit): <
~368 Library: files to add
%pFile pattern to add: <
~369 Library not available
%hThe information library is not available.%b
~370 Quiz: checking
%bOne moment...
~371 Quiz: already taken
%hYou have already taken this quiz.%b
~372 Quiz: ready
%hGood luck!%b
~373 Quiz: name
%h%s%b
~374 Quiz: question number
%bQuestion %s
~375 Quiz: answer
%pYour answer (1-%s, ?=Again): <
~376 Quiz: score heading
%hYour score:%b
~377 QWK menu
%pD)ownload, U)pload, S)elect bases, W)hich bases, Q)uit, G)oodbye: <
~378 QWK bases: page
%hMessage bases, page %s%b
~379 QWK bases: selected
%h[X]<
~380 QWK bases: not selected
%b[ ]<
~381 QWK bases: choice
%pBase to toggle (1-%s, P=Previous, N=Next, ?=List, Enter/Q=Done): <
~382 QWK reply upload
%hSend your reply packet now.%b
~383 QWK reply missing
%hNo reply packet was received.%b
~384 QWK: no room
%hThere is not enough space to build your packet. Please try later.%b
~385 QWK: building the packet
%hGathering your new messages...%b
~386 QWK: scan stopped
%pScan stopped. Send what was gathered so far<
~387 QWK: limit reached
%hThe packet is full.%b
~388 QWK: scan done
%bScan complete.
~389 QWK: nothing new
%hThere are no new messages for you.%b
~390 QWK: packing
%hPacking...%b
~391 QWK: packed
%bPacked.
~392 QWK: message count
%bMessages in the packet: %h%s%b
~393 QWK: packet name and size
%bPacket: %h%s%b
~394 QWK: update pointers
%pMark these messages as read<
~395 QWK: updating pointers
%bUpdating your pointers<
~396 Sysop ends the call

%hThe sysop has ended your call. Goodbye!%b
~397 New user: feedback letter

%bPlease write a short letter to the sysop.
~398 Speed too low

%hSorry, your connection is too slow for this board.%b
~399 Board closed hours

%hThe board is closed to callers from %s. Please call back later.%b
~400 Reader: place marked
%bPlace marked at message %h%s%b.
~401 Reader: back to the mark
%bBack to message %h%s%b.
~402 Reader: replies
%bReplies: %s
~403 Reader: thread
%bThread: %s
~404 Reader: marked message
%b  Mark: %s
~405 Line closed by the sysop

%hThis line is being closed by the sysop. Goodbye!%b
~406 Credits low
%hYou are running low on credits.%b
~407 File entry menu
 <
~408 Full-screen editor: save
%pSave this message<
~409 Full-screen editor: abort
%pThrow this message away<
~410 Teleconference actions heading
%hActions:%b
~411 Teleconference actions end
%bType an action word to use it.
~412 Account lowered
%hYour account has been set back to new-user access. Please contact the sysop.%b
~413 Network callers heading

%hRecent Network Connections%b
~414 Network callers: the last %s

%hThe Last %s Network Connections%b
~415 Room without a moderator
%bThis room has no moderator.
~416 Room moderator
%bThis room is moderated by user #%s.
~417 Moderation given up on leaving
%bYou are no longer the moderator of this room.
~418 Moderation given up
%bYou are no longer the moderator.
~419 Moderation taken
%hYou are now the moderator of this room.%b
~420 Room already moderated
%hThis room already has a moderator.%b
~421 Moderation not allowed
%hYou may not moderate this room.%b
~422 Busy indicator 1
|<
~423 Busy indicator 2
/<
~424 Busy indicator 3
-<
~425 Busy indicator 4
\<
~426 Terminal changed: keep RIP
%pYour terminal did not answer as RIP. Keep RIP graphics anyway<
~427 Terminal changed: use RIP
%pYour terminal can show RIP graphics. Use them from now on<
~428 Upload intake mode
%pDescribe the files automatically<
~429 Address book full
%hYour address book is full.%b
~430 Address book: nickname
%pNickname for this address: <
~431 Address book entry choice
%pAddress book entry (1-%s, ?=List, Q=Quit): <
~432 IRC: server
%bServer:  %h%s%b
~433 IRC: channel
%bChannel: %h%s%b
~434 IRC: private chat
%bPrivate: %h%s%b
~435 IRC: no options
%bOptions: none
~436 IRC: option 2
%bOption: show joins and parts
~437 IRC: option 4
%bOption: beep on private messages
~438 IRC: option 8
%bOption: auto-op on
~439 IRC: connection lost
%hThe connection to %s was lost.%b
~440 IRC: option not allowed
%hThat option is not allowed on %s.%b
~441 IRC: option off
%bOption off.
~442 IRC: option on
%bOption on.
~443 IRC: private chat ended
%bPrivate chat ended.
~444 IRC: private nick with last one
%pPrivate chat with (Enter=%s): <
~445 IRC: nickname
%pNickname: <
~446 IRC: names of
%pNames on A)ll channels or this C)hannel: <
~447 IRC: user modes
%b 1) Invisible on   2) Invisible off
 3) Operator on    4) Operator off
%pMode (1-4, Q=Quit): <
~448 IRC: channel modes
%b 1) Private on     2) Private off
 3) Secret on      4) Secret off
 5) Invite only on 6) Invite only off
 7) Topic lock on  8) Topic lock off
 9) Moderated on  10) Moderated off
11) Give op       12) Take op
13) Give voice    14) Take voice
15) Ban           16) Unban
%pMode (1-16, Q=Quit): <
~449 IRC: server choice
%pServer (1-%s, Q=Quit): <
~450 IRC: connecting
%hConnecting to %s...%b
~451 IRC: no answer
%hThe IRC gateway did not answer.%b
~452 IRC: no service
%hIRC is not available on this line.%b
~453 IRC: no servers
%hNo IRC servers are set up.%b
~454 IRC: current nickname
%bYour nickname is %h%s%b.
~455 IRC: new value
%pNew (Enter=Keep): <
~456 IRC: busy text
%bBusy text: %h%s%b
~457 IRC: greeting
%bGreeting: %h%s%b
~458 IRC: no auto-ops
%bNo auto-op nicknames.
~459 IRC: auto-op choice
%pRemove which (1-%s), A)dd, Enter=Done: <
~460 IRC: nickname to add
%pNickname: <
~461 IRC: quit message
%bQuit message: %h%s%b
~462 IRC: command
%pIRC command: <
~463 IRC: topic
%pNew topic: <
~464 IRC: which modes
%pModes for U)ser or C)hannel: <
~465 IRC: channel to join
%pChannel to join: <
~466 Word filter

%hThat word is not allowed here:%b
%s
~467 (unused)
~468 (unused)
~469 (unused)
~470 (unused)
~471 (unused)
~472 (unused)
~473 (unused)
~474 (unused)
~475 (unused)
~476 (unused)
~477 (unused)
~478 (unused)
~479 (unused)
~480 (unused)
~481 (unused)
~482 (unused)
~483 (unused)
~484 (unused)
~485 (unused)
~486 (unused)
~487 (unused)
~488 (unused)
~489 (unused)
~490 (unused)
~491 (unused)
~492 (unused)
~493 (unused)
~494 (unused)
~495 (unused)
~496 (unused)
~497 (unused)
~498 (unused)
~499 (unused)
~500 Login: wrong system password (the call ends)
%hThat was not the system password.%b
