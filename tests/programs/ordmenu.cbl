       CBL XOPTS(APOST) TRUNC(BIN)
       identification division.
       program-id. ordmenu.
       environment division.
       data division.
       working-storage section.
       01  ws-commarea.
           05  ca-state            pic x.
               88  first-time      value low-values.
               88  map-sent        value 's'.
           05  ca-order-no         pic 9(8).
       01  ws-resp                 pic s9(8) comp.
       01  ws-resp2                pic s9(8) comp.
       01  ws-abstime              pic s9(15) comp-3.
       01  ws-date                 pic x(10).
       01  ws-msg                  pic x(79).
       01  order-rec.
           05  ord-no              pic 9(8).
           05  ord-status          pic x.
           05  ord-amount          pic s9(7)v99 comp-3.
       linkage section.
       01  dfhcommarea             pic x(9).
       procedure division.
       0000-main.
           if eibcalen = 0
               move low-values to ws-commarea
           else
               move dfhcommarea to ws-commarea
           end-if
           exec cics handle abend label(9000-abend) end-exec
           evaluate true
               when first-time
                   perform 1000-send-map
               when map-sent
                   perform 2000-receive
               when other
                   move 'INVALID STATE' to ws-msg
                   perform 1000-send-map
           end-evaluate
           exec cics return transid('ORDM')
                commarea(ws-commarea) length(length of ws-commarea)
           end-exec.
       1000-send-map.
           exec cics asktime abstime(ws-abstime) end-exec
           exec cics formattime abstime(ws-abstime)
                mmddyyyy(ws-date) datesep('/')
           end-exec
           exec cics send map('ORDMAP') mapset('ORDSET')
                from(order-rec) erase
                resp(ws-resp)
           end-exec
           if ws-resp not = dfhresp(normal)
               exec cics abend abcode('OMAP') end-exec
           end-if
           set map-sent to true.
       2000-receive.
           exec cics receive map('ORDMAP') mapset('ORDSET')
                into(order-rec) resp(ws-resp) resp2(ws-resp2)
           end-exec
           evaluate ws-resp
               when dfhresp(normal)
                   exec cics read file('ORDERS') into(order-rec)
                        ridfld(ord-no) update resp(ws-resp)
                   end-exec
                   if ws-resp = dfhresp(notfnd)
                       move 'ORDER NOT FOUND' to ws-msg
                   else
                       add 1 to ord-amount
                       exec cics rewrite file('ORDERS') from(order-rec)
                       end-exec
                   end-if
               when dfhresp(mapfail)
                   move 'NOTHING ENTERED' to ws-msg
           end-evaluate
           exec sql
               update orders set status = :ord-status
                where order_no = :ord-no
           end-exec
           if sqlcode < 0
              exec cics syncpoint rollback end-exec
           end-if.
       9000-abend.
           exec cics send text from(ws-msg) length(79) erase end-exec
           exec cics return end-exec.
