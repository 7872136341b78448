 CBL CICS('SP'),APOST
      * Shows an account's balance on a 3270 screen.
       identification division.
       program-id. acctinq.
       data division.
       working-storage section.
       01  ws-resp                 pic s9(8) comp.
       01  ws-message              pic x(60).
       01  account-record.
           05  account-id          pic x(10).
           05  account-state       pic x.
               88  is-open         value 'O'.
               88  is-frozen       value 'F' thru 'H'.
           05  account-balance     pic s9(9)v99 comp-3.
       01  shown-balance           pic -z(8)9.99.
       copy acctmap.
       copy dfhaid.
       linkage section.
       01  dfhcommarea             pic x(10).
       procedure division.
           exec cics handle condition mapfail(no-input) end-exec
           if eibaid = dfhpf3 or dfhclear
               exec cics xctl program('MENU') end-exec
           end-if
           exec cics receive map('ACCT') mapset('ACCTMAP')
                into(accti)
           end-exec
           move function upper-case(acctidi) to account-id
           exec cics read file('ACCOUNTS')
                into(account-record)
                length(length of account-record)
                ridfld(account-id) resp(ws-resp)
           end-exec
           evaluate ws-resp
               when dfhresp(normal)
                   perform describe-account
               when dfhresp(notfnd)
               when dfhresp(invreq)
                   move 'No such account' to ws-message
               when other
                   exec cics abend abcode('AIQ1') end-exec
           end-evaluate
           go to reply.
       no-input.
           move 'Enter an account number, then press ENTER. PF3 ends the
      -    ' inquiry.' to ws-message.
       reply.
           exec cics send text from(ws-message) erase end-exec
           exec cics return transid('AINQ') commarea(account-id)
           end-exec.
       describe-account.
           move account-balance to shown-balance
           if is-frozen or account-balance is negative
               move 'Refer to branch' to ws-message   *> no figures
           else
               string 'Balance: ' shown-balance delimited by size
                   into ws-message
               end-string
           end-if.
