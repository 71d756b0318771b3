#!/usr/bin/env bash
# Writes the nginx configuration of a cluster's load balancer (tools/cluster.sh, bench/server/scale.sh):
#   tools/nginx-balancer.sh DIR PORT INSTANCE_PORT...
# DIR/nginx.conf listens on 127.0.0.1:PORT and spreads the game's requests over the instances on
# 127.0.0.1:INSTANCE_PORT...; its pid and temporary files stay in DIR, its error log too unless
# NGINX_ERROR_LOG names another file. NGINX_WORKERS (2) sets the worker processes. It can serve as a start for a balancer in production (listen on the public address
# there, and put TLS in front).
#
# What it is built to hold:
# - A slow or idle client costs nginx a socket, not an instance: a request reaches an instance only once
#   nginx has it whole (request buffering, the default), headers must arrive within 5 s and a kept-alive
#   client that sends nothing for 5 s is closed (the instances' own limits); each worker takes 16384
#   connections, so ten thousand such clients leave room for the rest.
# - A frozen instance costs only its share: the instance with the fewest requests under way gets the next
#   one (least_conn), so a frozen instance, whose requests never finish, soon gets none; a request it
#   does not answer within 2 s fails (504) and the instance is left out for 3 s, then tried with one
#   request (so one that comes back is back within 3 s). A healthy instance answers within about a second
#   even when it waits for a player's row (PostgreSQL's lock_timeout of 1 s).
# - A request goes to another instance only when it reached none (a refused or failed connection): a POST
#   that was sent is never sent again (nginx's default without "non_idempotent"), as the instance may have
#   applied it.
# - nginx keeps connections to the instances open, but closes them after 4 s without use, before the
#   instance's own 5 s, so that it never sends a request on a connection the instance is closing.
# - The room endpoint (/rooms) is a WebSocket: its upgrade is passed on, and the connection then stays
#   with the instance it reached (least_conn spreads them too) for as long as the player is in rooms; the
#   instance pings a silent one every few seconds, so nginx's own read timeout never ends a live one.
#   When that instance goes, the host resumes its seat through whichever instance nginx picks next.
set -euo pipefail
dir="${1:?usage: $0 DIR PORT INSTANCE_PORT...}"
port="${2:?usage: $0 DIR PORT INSTANCE_PORT...}"
shift 2
[ $# -gt 0 ] || { echo "usage: $0 DIR PORT INSTANCE_PORT..." >&2; exit 2; }
workers="${NGINX_WORKERS:-2}"
connections=16384
# Each connection is a descriptor, and one to an instance may stand behind each client.
descriptors=$((2 * workers * connections + 1024))
hard="$(ulimit -Hn)"
[ "$hard" = unlimited ] || [ "$descriptors" -le "$hard" ] || descriptors="$hard"

upstreams=""
for instance in "$@"; do
    upstreams+="        server 127.0.0.1:$instance max_fails=1 fail_timeout=3s;"$'\n'
done
mkdir -p "$dir"
cat >"$dir/nginx.conf" <<CONF
worker_processes $workers;
worker_rlimit_nofile $descriptors;
pid $dir/nginx.pid;
error_log ${NGINX_ERROR_LOG:-$dir/error.log} warn;
events {
    worker_connections $connections;
}
http {
    access_log off;
    client_body_temp_path $dir; proxy_temp_path $dir; fastcgi_temp_path $dir;
    uwsgi_temp_path $dir; scgi_temp_path $dir;
    client_header_timeout 5s;
    client_body_timeout 5s;
    keepalive_timeout 5s;
    keepalive_requests 1000000;
    send_timeout 10s;
    reset_timedout_connection on;
    # Beyond the instances' own limits (16 KiB, 64 KiB for the stores' notices), so that they refuse an
    # oversized body in the game's own reply form.
    client_max_body_size 128k;
    upstream anvilcrest {
        least_conn;
$upstreams        keepalive 64;
        keepalive_timeout 4s;
    }
    server {
        listen 127.0.0.1:$port backlog=4096;
        location = /rooms {
            proxy_pass http://anvilcrest;
            proxy_http_version 1.1;
            proxy_set_header Upgrade \$http_upgrade;
            proxy_set_header Connection "upgrade";
            proxy_connect_timeout 1s;
            proxy_send_timeout 60s;
            proxy_read_timeout 60s;
        }
        location / {
            proxy_pass http://anvilcrest;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_next_upstream error timeout;
            proxy_next_upstream_tries 3;
            proxy_connect_timeout 1s;
            proxy_send_timeout 2s;
            proxy_read_timeout 2s;
        }
    }
}
CONF
