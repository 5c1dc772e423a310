#!/usr/bin/env python3
"""Benchmark of vorex --serve: requests per second and p50/p99 latency of GET /api/tts for a short
sentence with 1, 2 and 8 clients at once, and the server's peak resident memory over the whole run
(VmHWM from /proc, read before the server is stopped). The server runs on a free loopback port with
-j JOBS (default: the number of cores). Every answer is checked to be a WAV of the same bytes.
Usage: serve.py VOREX [REQUESTS_PER_LEVEL] [JOBS]"""
import http.client
import os
import re
import signal
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse

SENTENCE = "Hola, ¿qué tal? Hoy es un buen día para salir."
LEVELS = (1, 2, 8)


def start(vorex, jobs):
    p = subprocess.Popen([vorex, "--serve", "127.0.0.1:0", "-j", str(jobs)],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    line = p.stderr.readline()
    m = re.search(r"sirviendo en http://127\.0\.0\.1:(\d+)/", line)
    if not m:
        p.kill()
        raise SystemExit("el servidor no arranco: " + line)
    # The per-request log lines are read and dropped so the pipe never fills.
    threading.Thread(target=lambda: [None for _ in p.stderr], daemon=True).start()
    return p, int(m.group(1))


def get(port, path):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    c.request("GET", path)
    r = c.getresponse()
    body = r.read()
    c.close()
    return r.status, body


def level(port, clients, total, want):
    path = "/api/tts?text=" + urllib.parse.quote(SENTENCE)
    lat = []
    bad = []
    lock = threading.Lock()
    left = [total]

    def client():
        while True:
            with lock:
                if left[0] == 0:
                    return
                left[0] -= 1
            t0 = time.perf_counter()
            status, body = get(port, path)
            dt = time.perf_counter() - t0
            with lock:
                lat.append(dt)
                if status != 200 or body != want:
                    bad.append(status)

    t0 = time.perf_counter()
    threads = [threading.Thread(target=client) for _ in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wall = time.perf_counter() - t0
    lat.sort()
    p99 = lat[min(len(lat) - 1, int(round(0.99 * (len(lat) - 1))))]
    return total / wall, statistics.median(lat) * 1000, p99 * 1000, len(bad)


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    vorex = sys.argv[1]
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else (os.cpu_count() or 1)
    p, port = start(vorex, jobs)
    try:
        status, want = get(port, "/api/tts?text=" + urllib.parse.quote(SENTENCE))
        if status != 200 or want[:4] != b"RIFF":
            raise SystemExit(f"respuesta inesperada: {status}")
        print(f"### vorex --serve, -j {jobs}, {total} requests per row, {len(want)}-byte WAV each\n")
        print("| clients | requests/s | p50 ms | p99 ms | errors |")
        print("|---:|---:|---:|---:|---:|")
        for clients in LEVELS:
            rps, p50, p99, errors = level(port, clients, total, want)
            print(f"| {clients} | {rps:.1f} | {p50:.1f} | {p99:.1f} | {errors} |")
        print(f"\nServer peak resident memory: {peak_kib(p.pid) / 1024:.1f} MiB")
    finally:
        p.send_signal(signal.SIGTERM)
        code = p.wait(timeout=60)
    if code != 0:
        raise SystemExit(f"el servidor termino con {code}")


if __name__ == "__main__":
    main()
