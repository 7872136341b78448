      *> Account inquiry, pseudo-conversational: the first run sends
      *> the prompt, each later one reads the key pressed and the file.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. ACCTINQ.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-COMMAREA.
           05  CA-ACCOUNT-NO           PIC X(10).
           05  CA-TRIES                PIC 9(2).
       01  WS-RESP                     PIC S9(8) COMP.
       01  WS-RESP2                    PIC S9(8) COMP.
       01  WS-INPUT-LENGTH             PIC S9(4) COMP.
       01  WS-MESSAGE                  PIC X(60).
       01  ACCOUNT-REC.
           05  ACC-NO                  PIC X(10).
           05  ACC-NAME                PIC X(30).
           05  ACC-BALANCE             PIC S9(9)V99 COMP-3.
           05  ACC-STATUS              PIC X.
               88  ACC-CLOSED          VALUE 'C'.
               88  ACC-FROZEN          VALUE 'F' 'H'.
       COPY DFHAID.
       LINKAGE SECTION.
       01  DFHCOMMAREA                 PIC X(12).
       PROCEDURE DIVISION.
       0000-MAIN.
           IF EIBCALEN = 0
               MOVE SPACES TO WS-COMMAREA
               MOVE ZERO TO CA-TRIES
               PERFORM 1000-PROMPT
           ELSE
               MOVE DFHCOMMAREA TO WS-COMMAREA
               EVALUATE EIBAID
                   WHEN DFHENTER
                       PERFORM 2000-INQUIRE
                   WHEN DFHPF3
                       PERFORM 9000-FINISH
                   WHEN OTHER
                       MOVE 'PRESS ENTER OR PF3' TO WS-MESSAGE
                       PERFORM 1000-PROMPT
               END-EVALUATE
           END-IF
           EXEC CICS RETURN TRANSID(EIBTRNID)
                COMMAREA(WS-COMMAREA) LENGTH(LENGTH OF WS-COMMAREA)
           END-EXEC.

       1000-PROMPT.
           IF WS-MESSAGE = SPACES
               MOVE 'ENTER AN ACCOUNT NUMBER' TO WS-MESSAGE
           END-IF
           EXEC CICS SEND TEXT FROM(WS-MESSAGE) ERASE
                RESP(WS-RESP)
           END-EXEC.

       2000-INQUIRE.
           MOVE LENGTH OF CA-ACCOUNT-NO TO WS-INPUT-LENGTH
           EXEC CICS RECEIVE INTO(CA-ACCOUNT-NO)
                LENGTH(WS-INPUT-LENGTH) RESP(WS-RESP)
           END-EXEC
           IF WS-RESP NOT = DFHRESP(NORMAL)
               MOVE 'NOTHING RECEIVED' TO WS-MESSAGE
               PERFORM 1000-PROMPT
           ELSE
               EXEC CICS READ FILE('ACCTFIL') INTO(ACCOUNT-REC)
                    RIDFLD(CA-ACCOUNT-NO) RESP(WS-RESP)
                    RESP2(WS-RESP2)
               END-EXEC
               EVALUATE WS-RESP
                   WHEN DFHRESP(NORMAL)
                       PERFORM 3000-SHOW
                   WHEN DFHRESP(NOTFND)
                       ADD 1 TO CA-TRIES
                       MOVE 'NO SUCH ACCOUNT' TO WS-MESSAGE
                       PERFORM 1000-PROMPT
                   WHEN OTHER
                       MOVE 'ACCOUNT FILE UNAVAILABLE' TO WS-MESSAGE
                       PERFORM 1000-PROMPT
               END-EVALUATE
           END-IF.

       3000-SHOW.
           EVALUATE TRUE
               WHEN ACC-CLOSED
                   MOVE 'ACCOUNT IS CLOSED' TO WS-MESSAGE
               WHEN ACC-FROZEN
                   MOVE 'ACCOUNT IS FROZEN' TO WS-MESSAGE
               WHEN ACC-BALANCE < 0
                   MOVE 'ACCOUNT IS OVERDRAWN' TO WS-MESSAGE
               WHEN OTHER
                   MOVE ACC-NAME TO WS-MESSAGE
           END-EVALUATE
           PERFORM 1000-PROMPT.

       9000-FINISH.
           MOVE 'GOODBYE' TO WS-MESSAGE
           EXEC CICS SEND TEXT FROM(WS-MESSAGE) ERASE END-EXEC
           EXEC CICS RETURN END-EXEC.
