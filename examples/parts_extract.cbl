000100 ID DIVISION.                                                     PARTSEXT
000200 PROGRAM-ID. PARTSEXT.                                            PARTSEXT
000300* Lists the parts that are short, from an IMS database.           PARTSEXT
000400 DATA DIVISION.                                                   PARTSEXT
000500 WORKING-STORAGE SECTION.                                         PARTSEXT
000600 77  GET-NEXT                PIC X(4) VALUE 'GN  '.               PARTSEXT
000700 77  SHORT-COUNT             PIC S9(4) COMP VALUE +0.             PARTSEXT
000800 01  PART-SEGMENT.                                                PARTSEXT
000900     05  PART-NUMBER         PIC X(8).                            PARTSEXT
001000     05  PART-STOCK          PIC S9(5) COMP-3.                    PARTSEXT
001100 01  SUPPLIER-SEGMENT        PIC X(40).                           PARTSEXT
001200     EJECT                                                        PARTSEXT
001300 LINKAGE SECTION.                                                 PARTSEXT
001400 01  PARTS-PCB.                                                   PARTSEXT
001500     05  FILLER              PIC X(10).                           PARTSEXT
001600     05  PCB-STATUS          PIC XX.                              PARTSEXT
001700         88  END-OF-DATABASE VALUE 'GB'.                          PARTSEXT
001800 PROCEDURE DIVISION.                                              PARTSEXT
001900 CONTROL-RUN SECTION.                                             PARTSEXT
002000     ENTRY 'DLITCBL' USING PARTS-PCB.                             PARTSEXT
002100     PERFORM NEXT-PART THRU NEXT-PART-EXIT                        PARTSEXT
002200         UNTIL END-OF-DATABASE.                                   PARTSEXT
002300     DISPLAY 'SHORT PARTS: ' SHORT-COUNT UPON CONSOLE.            PARTSEXT
002400     GOBACK.                                                      PARTSEXT
002500 DATABASE-WORK SECTION.                                           PARTSEXT
002600 NEXT-PART.                                                       PARTSEXT
002700     CALL 'CBLTDLI' USING GET-NEXT, PARTS-PCB, PART-SEGMENT.      PARTSEXT
002800     IF PCB-STATUS NOT = SPACES                                   PARTSEXT
002900         GO TO NEXT-PART-EXIT.                                    PARTSEXT
003000     IF PART-STOCK GREATER THAN 9 NEXT SENTENCE                   PARTSEXT
003100     ELSE                                                         PARTSEXT
003200         EXEC DLI GNP USING PCB(1) SEGMENT(SUPPLIER)              PARTSEXT
003300             INTO(SUPPLIER-SEGMENT) END-EXEC                      PARTSEXT
003400         DISPLAY PART-NUMBER ' ' SUPPLIER-SEGMENT (1:20)          PARTSEXT
003500         ADD 1 TO SHORT-COUNT.                                    PARTSEXT
003600 NEXT-PART-EXIT.                                                  PARTSEXT
003700     EXIT.                                                        PARTSEXT
