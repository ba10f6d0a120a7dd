# Sourced by the benchmarks that measure against nginx on a loopback port.

# A free TCP port on 127.0.0.1.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# start_nginx NGINX WORK PORT WORKERS CONNECTIONS: serves WORK/www on
# 127.0.0.1:PORT with sendfile; the pid goes to WORK/nginx.pid, logs and
# temporary files under WORK/logs (which must exist).
start_nginx() {
    local nginx="$1" work="$2" port="$3" workers="$4" connections="$5"
    cat >"$work/nginx.conf" <<CONF
worker_processes $workers;
pid $work/nginx.pid;
error_log $work/logs/error.log;
$( [ "$(id -u)" -eq 0 ] && echo "user root;" )
events { worker_connections $connections; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $work/logs/body;
    proxy_temp_path $work/logs/proxy;
    fastcgi_temp_path $work/logs/fastcgi;
    uwsgi_temp_path $work/logs/uwsgi;
    scgi_temp_path $work/logs/scgi;
    server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
    "$nginx" -p "$work" -c "$work/nginx.conf"
}
