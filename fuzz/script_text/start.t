' START.T: every caller runs this script right after the login.
' The function-block menus take over where it ends; until this board has
' them, the call ends here with a goodbye.
' Arguments are separated by commas with no blank after them: an argument
' that does not begin with a double quote is an expression, upper-cased.
MENU "START"
PRINT
INPUT "How did you hear of ",!19," (Enter to skip)? ",H1
IF H1 = "" GOTO NEWS
LET L1 = "Heard of the board: " % H1
LOG L1
PRINT "Thank you, ",!51,"."
NEWS:
GETNY N1,"Would you like to read the news of the board? "
IF N1 <> "Y" GOTO BYE
EF !25 % "NEWS.TXT"
BYE:
PRINT
PRINT "Thank you for calling ",!19,", ",!51,". Goodbye!"
