       IDENTIFICATION DIVISION.
       PROGRAM-ID. PAYROLL.
       AUTHOR. THE PAY OFFICE'S BATCH TEAM.
      * Prices each time card, posts it to DB2 and prints a pay list.
       ENVIRONMENT DIVISION.
       CONFIGURATION SECTION.
       SPECIAL-NAMES.
           C01 IS NEW-PAGE.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT CARD-FILE ASSIGN TO TIMECARD
               ORGANIZATION IS SEQUENTIAL
               FILE STATUS IS CARD-STATUS.
           SELECT RATE-FILE ASSIGN TO RATES
               ORGANIZATION IS INDEXED
               ACCESS MODE IS RANDOM
               RECORD KEY IS RATE-GRADE.
           SELECT PAY-LIST ASSIGN TO PAYLIST.
       DATA DIVISION.
       FILE SECTION.
       FD  CARD-FILE
           RECORDING MODE IS F
           BLOCK CONTAINS 0 RECORDS
           RECORD CONTAINS 10 CHARACTERS.
       01  TIME-CARD.
           05  CARD-EMPLOYEE       PIC X(6).
           05  CARD-GRADE          PIC X.
               88  IS-MANAGER      VALUE 'M' 'D'.
           05  CARD-HOURS          PIC 9(3).
       FD  RATE-FILE.
       01  RATE-RECORD.
           05  RATE-GRADE          PIC X.
           05  RATE-AMOUNT         PIC 9(3)V99.
       FD  PAY-LIST.
       01  PAY-LINE                PIC X(80).
       WORKING-STORAGE SECTION.
       01  CARD-STATUS             PIC XX.
       01  END-OF-CARDS            PIC X VALUE 'N'.
       01  TAX-ROUTINE             PIC X(8) VALUE 'TAX2024'.
       01  GROSS-PAY               PIC S9(7)V99 COMP-3.
       01  TAX-DUE                 PIC S9(7)V99 COMP-3.
       01  EMP-NAME                PIC X(30).
       01  OLD-BONUS-RATE          PIC V99 VALUE .05.
           EXEC SQL INCLUDE SQLCA END-EXEC.
           EXEC SQL DECLARE HR.EMPLOYEE TABLE
               ( EMP_ID    CHAR(6) NOT NULL,
                 EMP_NAME  VARCHAR(30),
                 PAID_YTD  DECIMAL(9, 2) )
           END-EXEC.
           EXEC SQL DECLARE UNPAID CURSOR FOR
               SELECT E.EMP_NAME            -- nobody's been paid twice
                 FROM HR.EMPLOYEE E
                 LEFT JOIN HR.PAYSLIP P ON P.EMP_ID = E.EMP_ID
                WHERE P.EMP_ID IS NULL
           END-EXEC.
       PROCEDURE DIVISION.
       MAIN-LINE.
           OPEN INPUT CARD-FILE RATE-FILE
                OUTPUT PAY-LIST
           PERFORM READ-CARD
           PERFORM PAY-EMPLOYEE UNTIL END-OF-CARDS = 'Y'
           PERFORM LIST-UNPAID
           CLOSE CARD-FILE PAY-LIST
           GOBACK.
       READ-CARD.
           READ CARD-FILE
               AT END MOVE 'Y' TO END-OF-CARDS
           END-READ.
       PAY-EMPLOYEE.
           MOVE CARD-GRADE TO RATE-GRADE
           READ RATE-FILE
               INVALID KEY MOVE ZERO TO RATE-AMOUNT
           END-READ
           IF CARD-HOURS > 40 AND NOT = 999
               COMPUTE GROSS-PAY ROUNDED =
                   RATE-AMOUNT * (40 + (CARD-HOURS - 40) * 1.5)
           ELSE
               MULTIPLY CARD-HOURS BY RATE-AMOUNT GIVING GROSS-PAY
           END-IF
           EVALUATE TRUE
               WHEN IS-MANAGER
                   MOVE 'TAXEXEC' TO TAX-ROUTINE
               WHEN OTHER
                   MOVE 'TAX2024' TO TAX-ROUTINE
           END-EVALUATE
           CALL TAX-ROUTINE USING BY CONTENT GROSS-PAY
                                  BY REFERENCE TAX-DUE
           EXEC SQL
               INSERT INTO HR.PAYSLIP (EMP_ID, GROSS, TAX)
               VALUES (:CARD-EMPLOYEE, :GROSS-PAY, :TAX-DUE)
           END-EXEC
           PERFORM PRINT-CARD
           PERFORM READ-CARD.
       PRINT-CARD.
           MOVE SPACES TO PAY-LINE
           MOVE CARD-EMPLOYEE TO PAY-LINE (1:6)
           WRITE PAY-LINE AFTER ADVANCING 1 LINE.
       LIST-UNPAID.
           EXEC SQL OPEN UNPAID END-EXEC
           PERFORM WITH TEST AFTER UNTIL SQLCODE NOT = 0
               EXEC SQL FETCH UNPAID INTO :EMP-NAME END-EXEC
               IF SQLCODE = 0
                   WRITE PAY-LINE FROM EMP-NAME AFTER NEW-PAGE
               END-IF
           END-PERFORM
           EXEC SQL CLOSE UNPAID END-EXEC.
       PRINT-CARD-OLD.
           MOVE SPACES TO PAY-LINE
           MOVE CARD-EMPLOYEE TO PAY-LINE (1:6)
           WRITE PAY-LINE AFTER ADVANCING 1 LINE.
