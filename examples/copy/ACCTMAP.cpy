      * The symbolic map of the account inquiry screen, map ACCT of mapset ACCTMAP.
       01  ACCTI.
           05  FILLER              PIC X(12).
           05  ACCTIDL             PIC S9(4) COMP.
           05  ACCTIDF             PIC X.
           05  FILLER REDEFINES ACCTIDF.
               10  ACCTIDA         PIC X.
           05  ACCTIDI             PIC X(10).
           05  BALANCEL            PIC S9(4) COMP.
           05  BALANCEF            PIC X.
           05  BALANCEI            PIC X(13).
       01  ACCTO REDEFINES ACCTI.
           05  FILLER              PIC X(15).
           05  ACCTIDO             PIC X(10).
           05  FILLER              PIC X(3).
           05  BALANCEO            PIC X(13).
