      *> Lists the customers of one region through a DB2 cursor.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. CUSTLIST.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
           EXEC SQL INCLUDE SQLCA END-EXEC.
       01  WS-REGION                   PIC X(2) VALUE 'NE'.
       01  WS-CUST-ID                  PIC S9(9) COMP.
       01  WS-CUST-NAME                PIC X(30).
       01  WS-CUST-LIMIT               PIC S9(7)V99 COMP-3.
       01  WS-LISTED                   PIC 9(5) VALUE ZERO.
       01  WS-RUN-DATE                 PIC X(10).
           EXEC SQL DECLARE CUST-CUR CURSOR FOR
                SELECT CUST_ID, CUST_NAME, CREDIT_LIMIT
                  FROM CUSTOMER
                 WHERE REGION = :WS-REGION
                 ORDER BY CUST_NAME
           END-EXEC.
       PROCEDURE DIVISION.
       0000-MAIN.
           EXEC SQL VALUES CURRENT DATE INTO :WS-RUN-DATE END-EXEC
           EXEC SQL OPEN CUST-CUR END-EXEC
           IF SQLCODE NOT = 0
               DISPLAY 'OPEN FAILED, SQLCODE ' SQLCODE
               MOVE 16 TO RETURN-CODE
               GOBACK
           END-IF
           PERFORM 1000-FETCH
           PERFORM UNTIL SQLCODE = 100
               ADD 1 TO WS-LISTED
               IF WS-CUST-LIMIT > 50000
                   DISPLAY WS-CUST-ID ' ' WS-CUST-NAME ' PREFERRED'
               ELSE
                   DISPLAY WS-CUST-ID ' ' WS-CUST-NAME
               END-IF
               PERFORM 1000-FETCH
           END-PERFORM
           EXEC SQL CLOSE CUST-CUR END-EXEC
           DISPLAY WS-LISTED ' CUSTOMERS ON ' WS-RUN-DATE
           GOBACK.

       1000-FETCH.
           EXEC SQL FETCH CUST-CUR
                INTO :WS-CUST-ID, :WS-CUST-NAME, :WS-CUST-LIMIT
           END-EXEC
           EVALUATE SQLCODE
               WHEN 0
                   CONTINUE
               WHEN 100
                   DISPLAY 'END OF CUSTOMERS'
               WHEN -911
               WHEN -913
                   DISPLAY 'DEADLOCK OR TIME-OUT'
                   MOVE 12 TO RETURN-CODE
                   GOBACK
               WHEN OTHER
                   DISPLAY 'FETCH FAILED, SQLCODE ' SQLCODE
                   MOVE 16 TO RETURN-CODE
                   GOBACK
           END-EVALUATE.
