#!/bin/sh
# Runs a test in a network namespace of its own, with only loopback up, so
# that tests running at once never meet on the fixed call ports.
exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' isolated "$@"
