LET A1 = 5-3
LET B1 = 1 + 2 * 3 / 0 & 0 # 2 ^ 10
IF A1 > 9 GOTO X
IFN $A1 <= !B1 GOTO X
X:
PRINT "a",1 % "b", "c";
