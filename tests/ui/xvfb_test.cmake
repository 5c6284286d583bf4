# KV_XVFB_TEST: the command prefix that starts a test under an Xvfb of its own, as
#   add_test(NAME t COMMAND ${KV_XVFB_TEST} ${XVFB_RUN} $<TARGET_FILE:t>)
# The first display number tried comes from the process id, so test runs started at the same
# moment (several build trees on one machine) do not all race for one number and end up
# sharing, and losing, a single server.
set(KV_XVFB_TEST sh -c "exec \"$0\" -a -n $((200 + $$ % 5000)) -s '-screen 0 1024x768x24' \"$1\"")
