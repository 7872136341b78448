       IDENTIFICATION DIVISION.
       PROGRAM-ID.    CUSTUPD.
       AUTHOR.        ACCOUNTS RECEIVABLE TEAM.
       DATE-WRITTEN.  03/14/1997.
      *REMARKS. APPLIES THE DAILY TRANSACTIONS TO THE CUSTOMER MASTER.
       ENVIRONMENT DIVISION.
       CONFIGURATION SECTION.
       SOURCE-COMPUTER. IBM-3090.
       OBJECT-COMPUTER. IBM-3090.
       SPECIAL-NAMES.
           C01 IS TOP-OF-PAGE
           DECIMAL-POINT IS COMMA.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT TRANS-FILE   ASSIGN TO UT-S-TRANSIN
                  FILE STATUS IS WS-TRANS-STATUS.
           SELECT CUST-MASTER  ASSIGN TO CUSTMAST
                  ORGANIZATION IS INDEXED
                  ACCESS MODE IS DYNAMIC
                  RECORD KEY IS CM-CUST-ID
                  ALTERNATE RECORD KEY IS CM-NAME WITH DUPLICATES
                  FILE STATUS IS WS-CM-STATUS.
           SELECT REPORT-FILE  ASSIGN TO RPTOUT.
       DATA DIVISION.
       FILE SECTION.
       FD  TRANS-FILE
           RECORDING MODE IS F
           LABEL RECORDS ARE STANDARD
           BLOCK CONTAINS 0 RECORDS.
       01  TRANS-REC.
           05  TR-CODE             PIC X.
               88  TR-ADD          VALUE 'A'.
               88  TR-CHANGE       VALUE 'C'.
               88  TR-DELETE       VALUE 'D'.
               88  TR-VALID        VALUES ARE 'A' 'C' 'D'.
           05  TR-CUST-ID          PIC 9(8).
           05  TR-AMOUNT           PIC S9(7)V99 COMP-3.
           05  TR-NAME             PIC X(30).
           05  FILLER              PIC X(10).
       FD  CUST-MASTER.
       01  CUST-REC.
           05  CM-CUST-ID          PIC 9(8).
           05  CM-NAME             PIC X(30).
           05  CM-BALANCE          PIC S9(9)V99 COMP-3.
           05  CM-HIST OCCURS 12 TIMES INDEXED BY HX.
               10  CM-HIST-AMT     PIC S9(7)V99 COMP-3.
       FD  REPORT-FILE.
       01  REPORT-LINE             PIC X(133).
       WORKING-STORAGE SECTION.
       77  WS-COUNT                PIC S9(4) COMP VALUE ZERO.
       01  WS-FLAGS.
           05  WS-EOF              PIC X VALUE 'N'.
               88  END-OF-TRANS    VALUE 'Y'.
           05  WS-TRANS-STATUS     PIC XX.
           05  WS-CM-STATUS        PIC XX.
               88  CM-OK           VALUE '00'.
               88  CM-NOT-FOUND    VALUE '23'.
       01  WS-DATE.
           05  WS-YY               PIC 99.
           05  WS-MM               PIC 99.
           05  WS-DD               PIC 99.
       01  WS-DATE-R REDEFINES WS-DATE PIC 9(6).
       01  WS-PGM                  PIC X(8) VALUE 'CUSTAUD'.
       01  WS-SQLCODE-DISP         PIC -9(9).
           EXEC SQL INCLUDE SQLCA END-EXEC.
           EXEC SQL DECLARE AUDIT_CUR CURSOR WITH HOLD FOR
               SELECT AUD_ID, AUD_AMT
                 FROM ARDB.AUDIT_LOG
                WHERE AUD_CUST = :TR-CUST-ID
                  AND AUD_TS > CURRENT TIMESTAMP - 7 DAYS
           END-EXEC.
       01  HV-AUD-ID               PIC S9(9) COMP.
       01  HV-AUD-AMT              PIC S9(7)V99 COMP-3.
       LINKAGE SECTION.
       01  LK-PARM.
           05  LK-LEN              PIC S9(4) COMP.
           05  LK-RUN-DATE         PIC X(6).
       PROCEDURE DIVISION USING LK-PARM.
       0000-MAIN.
           PERFORM 1000-INIT THRU 1000-EXIT
           PERFORM 2000-PROCESS UNTIL END-OF-TRANS
           PERFORM 9000-TERM
           GOBACK.
       1000-INIT.
           ACCEPT WS-DATE FROM DATE
           OPEN INPUT  TRANS-FILE
                I-O    CUST-MASTER
                OUTPUT REPORT-FILE
           IF WS-TRANS-STATUS NOT = '00'
              DISPLAY 'TRANS OPEN FAILED ' WS-TRANS-STATUS UPON CONSOLE
              MOVE 16 TO RETURN-CODE
              GOBACK
           END-IF
           READ TRANS-FILE
               AT END SET END-OF-TRANS TO TRUE
           END-READ.
       1000-EXIT.
           EXIT.
       2000-PROCESS.
           EVALUATE TRUE
               WHEN TR-ADD
                   PERFORM 2100-ADD
               WHEN TR-CHANGE
               WHEN TR-DELETE
                   MOVE TR-CUST-ID TO CM-CUST-ID
                   READ CUST-MASTER KEY IS CM-CUST-ID
                       INVALID KEY
                           DISPLAY 'NOT FOUND: ' TR-CUST-ID
                       NOT INVALID KEY
                           IF TR-DELETE
                               DELETE CUST-MASTER RECORD
                           ELSE
                               ADD TR-AMOUNT TO CM-BALANCE
                                   ON SIZE ERROR
                                       MOVE 'OVERFLOW' TO REPORT-LINE
                               END-ADD
                               REWRITE CUST-REC
                           END-IF
                   END-READ
               WHEN OTHER
                   DISPLAY 'BAD CODE ' TR-CODE
           END-EVALUATE
           EXEC SQL
               OPEN AUDIT_CUR
           END-EXEC
           PERFORM UNTIL SQLCODE NOT = 0
               EXEC SQL FETCH AUDIT_CUR INTO :HV-AUD-ID, :HV-AUD-AMT
               END-EXEC
               IF SQLCODE = 0
                  COMPUTE CM-BALANCE = CM-BALANCE + HV-AUD-AMT * -1
               END-IF
           END-PERFORM
           EXEC SQL CLOSE AUDIT_CUR END-EXEC
           CALL WS-PGM USING BY REFERENCE CUST-REC
                             BY CONTENT LENGTH OF CUST-REC
               ON EXCEPTION DISPLAY 'NO ' WS-PGM
           END-CALL
           READ TRANS-FILE NEXT RECORD
               AT END MOVE 'Y' TO WS-EOF
           END-READ.
       2100-ADD.
           INITIALIZE CUST-REC
           MOVE TR-CUST-ID TO CM-CUST-ID
           MOVE TR-NAME    TO CM-NAME
           MOVE TR-AMOUNT  TO CM-BALANCE
           SET HX TO 1
           SEARCH CM-HIST VARYING HX
               AT END CONTINUE
               WHEN CM-HIST-AMT (HX) = ZERO
                   MOVE TR-AMOUNT TO CM-HIST-AMT (HX)
           END-SEARCH
           WRITE CUST-REC
               INVALID KEY
                   STRING 'DUP ' DELIMITED BY SIZE
                          TR-CUST-ID DELIMITED BY SIZE
                     INTO REPORT-LINE
                   END-STRING
                   WRITE REPORT-LINE AFTER ADVANCING 1 LINE
           END-WRITE.
       9000-TERM.
           EXEC SQL COMMIT WORK END-EXEC
           MOVE SQLCODE TO WS-SQLCODE-DISP
           CLOSE TRANS-FILE CUST-MASTER REPORT-FILE.
