#!/bin/sh
# A host that is there but never answers an echo request: an address in a network namespace of its own,
# reached over a veth pair, whose kernel ignores ICMP echo. The ping tests need one; needs root.
# Usage: silent-host.sh up|down NAMESPACE LINK HOST_ADDRESS SILENT_ADDRESS   (addresses of one /30)
set -eu
action=$1 namespace=$2 link=$3 host_address=$4 silent_address=$5

down()
{
	ip link delete "${link}a" 2>/dev/null || true
	ip netns delete "$namespace" 2>/dev/null || true
}

case $action in
up)
	# a run that was killed leaves its namespace behind
	down
	ip netns add "$namespace"
	ip link add "${link}a" type veth peer name "${link}b"
	ip link set "${link}b" netns "$namespace"
	ip address add "$host_address/30" dev "${link}a"
	ip link set "${link}a" up
	ip netns exec "$namespace" ip address add "$silent_address/30" dev "${link}b"
	ip netns exec "$namespace" ip link set "${link}b" up
	ip netns exec "$namespace" ip link set lo up
	ip netns exec "$namespace" sysctl -q -w net.ipv4.icmp_echo_ignore_all=1
	# the path is there (the neighbour answers ARP) and the echo goes unanswered
	if ping -c 1 -W 1 "$silent_address" >/dev/null 2>&1; then
		echo "silent-host: $silent_address answers an echo request" >&2
		down
		exit 1
	fi
	echo "silent-host: $silent_address in namespace $namespace ignores echo requests"
	;;
down)
	down
	;;
*)
	echo "usage: $0 up|down NAMESPACE LINK HOST_ADDRESS SILENT_ADDRESS" >&2
	exit 2
	;;
esac
