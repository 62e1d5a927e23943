#!/bin/sh
# Runs a test in network, host-name and mount namespaces of its own: only
# loopback is up, so tests running at once never meet on the fixed call
# ports; and the host name is "zentaro-e2e", resolving to 127.0.0.1, on any
# machine whatever its own name and hosts file say. The call ports are kept
# out of the range that outgoing connections take their ports from: a test's
# own connection that drew one of them would keep the server from binding it.
hosts=$(mktemp)
trap 'rm -f "$hosts"' EXIT
printf '127.0.0.1 localhost\n127.0.0.1 zentaro-e2e\n' > "$hosts"
unshare --net --uts --mount -- sh -c \
    'ip link set lo up && echo 50817-50823 > /proc/sys/net/ipv4/ip_local_reserved_ports && mount --bind "$0" /etc/hosts && hostname zentaro-e2e && exec "$@"' \
    "$hosts" "$@"
