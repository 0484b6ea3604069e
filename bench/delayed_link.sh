#!/usr/bin/env bash
# A delayed link for the WAN benchmark: the network namespace orvwan-c (10.213.0.2) joined to this
# host (10.213.0.1 on bridge owbrnet) through a vde_switch hub and a wirefilter that delays each
# direction by DELAY ms, since this kernel has no netem. The namespace's link sits on its own
# bridge with tap A; tap B sits on the network's bridge; the filter joins the two.
#   delayed_link.sh up DIR DELAY   |   delayed_link.sh down DIR
set -u
dir=$2
down() {
  for pidfile in "$dir/filter.pid" "$dir/switch.pid"; do
    # The filter runs as the group of the shell that started it; the switch alone.
    [ -s "$pidfile" ] && kill -- "-$(cat "$pidfile")" 2>/dev/null || { [ -s "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null; }
    rm -f "$pidfile"
  done
  ip netns del orvwan-c 2>/dev/null
  for link in owc1 owta owtb owbrc owbrnet; do ip link del "$link" 2>/dev/null; done
  return 0
}
case "$1" in
  down) down ;;
  up)
    delay=$3
    mkdir -p "$dir"
    down  # what a run that died left behind
    set -e
    ip netns add orvwan-c
    ip link add owc1 type veth peer name owc0
    ip link set owc0 netns orvwan-c
    ip netns exec orvwan-c ip addr add 10.213.0.2/24 dev owc0
    ip netns exec orvwan-c ip link set owc0 up
    ip netns exec orvwan-c ip link set lo up
    ip link add owbrnet type bridge
    ip addr add 10.213.0.1/24 dev owbrnet
    ip link add owbrc type bridge
    ip tuntap add owta mode tap
    ip tuntap add owtb mode tap
    ip link set owta master owbrc
    ip link set owc1 master owbrc
    ip link set owtb master owbrnet
    for link in owbrnet owbrc owta owtb owc1; do ip link set "$link" up; done
    vde_switch --daemon --hub --tap owta --sock "$dir/switch" --pidfile "$dir/switch.pid" </dev/null >"$dir/switch.log" 2>&1
    setsid -f sh -c "echo \$\$ > '$dir/filter.pid'; sleep infinity | wirefilter -v '$dir/switch:tap://owtb' -d $delay" \
      </dev/null >"$dir/filter.log" 2>&1
    for _ in $(seq 50); do [ -s "$dir/filter.pid" ] && break; sleep 0.1; done
    ;;
  *) echo "usage: delayed_link.sh up DIR DELAY | down DIR" >&2; exit 2 ;;
esac
