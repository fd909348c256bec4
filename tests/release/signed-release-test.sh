#!/bin/bash
# The signed release (scripts/release.sh --sign): a throwaway certificate authority issues a
# code-signing certificate, packed with its key in a password-protected PKCS#12 file, and a
# time-stamping one for a local RFC 3161 authority. Checks that every program of the release
# is signed so that osslsigncode accepts it against that authority, that SHA256SUMS covers the
# signed files, that removing a signature gives back exactly the unsigned release's bytes, the
# password asked on a terminal without echo, and that every failure says why and leaves the
# previous dist/ as it was, with no password file left behind.
# Takes the programs of build/win32 when that tree has them all, else builds the release.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
release=$root/scripts/release.sh
work=$(mktemp -d)
tsa_pid=
trap '[ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
ok() { echo "ok: $*"; }
bad() { echo "FAIL: $*"; failures=$((failures + 1)); }
names() { sed 's/^[0-9a-f]* [ *]//' "$1/SHA256SUMS" | paste -sd " "; }

# A password that breaks careless quoting.
password='pa55 w0rd, $HOME "quoted" \n'
pki=$work/pki
mkdir -p "$pki" "$work/tmp"

echo "== certificates"
(
    cd "$pki"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
        -subj '/CN=Velkor Test CA' -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
    # The same name, another key: a certificate authority that did not issue the signer.
    openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 \
        -subj '/CN=Velkor Test CA' 2>/dev/null
    leaf() { # NAME SUBJECT EXTENDED_KEY_USAGE
        openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null
        printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' \
            "$3" > "$1.ext"
        openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
            -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    }
    leaf signer '/CN=Orvan Bank Test Signing' codeSigning
    leaf tsa '/CN=Velkor Test TSA' critical,timeStamping
    (umask 077 && printf '%s' "$password" > password)
    openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem \
        -passout file:password -out sign.pfx
    head -c 2000 /dev/urandom > garbage.pfx
)
ok "a certificate authority, a code-signing certificate in $pki/sign.pfx, a time-stamping one"

# run_release LOG PASSWORD|- ARGS...: the release without a terminal (- for no password given),
# its temporary files in $work/tmp, which must be empty again afterwards.
run_release() {
    local log=$1 pass=$2 status=0
    shift 2
    if [ "$pass" = - ]; then
        env -u VELKOR_SIGN_PASSWORD TMPDIR="$work/tmp" setsid -w "$release" "$@" \
            </dev/null >"$log" 2>&1 || status=$?
    else
        VELKOR_SIGN_PASSWORD=$pass TMPDIR="$work/tmp" setsid -w "$release" "$@" \
            </dev/null >"$log" 2>&1 || status=$?
    fi
    if [ -n "$(ls -A "$work/tmp")" ]; then
        bad "the release left temporary files behind: $(ls -A "$work/tmp")"
        rm -rf "${work:?}/tmp/"*
    fi
    if grep -qF "$password" "$log"; then bad "the password shows in the release's output ($log)"; fi
    return $status
}

echo "== the programs"
if ! run_release "$work/built.log" - --prebuilt "$root/build/win32" --dist "$work/built"; then
    echo "(build/win32 makes no release: $(grep -m1 '^release:' "$work/built.log" || true); building one)"
    run_release "$work/built.log" - --dist "$work/built" ||
        { cat "$work/built.log"; echo "FAIL: the unsigned release failed"; exit 1; }
fi
mkdir "$work/programs"
cp "$work/built/"*.exe "$work/programs/"
programs=$(names "$work/built")
[[ " $programs " = *" Velkor.exe velkor-clean.exe "* ]] || bad "the release holds $programs, not both programs"

# bad_checksum IN OUT: the program with a wrong PE checksum.
bad_checksum() {
    python3 - "$@" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = struct.unpack_from('<I', data, 0x3c)[0] + 24 + 64
def checksum(d):
    s = 0
    for (word,) in struct.iter_unpack('<H', bytes(d[:at]) + b'\0\0\0\0' + bytes(d[at + 4:])):
        s = (s & 0xffff) + (s >> 16) + word
    return (s & 0xffff) + (s >> 16) + len(d)
assert checksum(data) == struct.unpack_from('<I', data, at)[0], 'the linker wrote another checksum'
struct.pack_into('<I', data, at, checksum(data) ^ 1)
open(sys.argv[2], 'wb').write(data)
EOF
}

echo "== the unsigned release"
run_release "$work/unsigned.log" - --prebuilt "$work/programs" --dist "$work/unsigned" ||
    { cat "$work/unsigned.log"; echo "FAIL: the unsigned release failed"; exit 1; }
[ "$(names "$work/unsigned")" = "$programs" ] || bad "the release holds $(names "$work/unsigned"), not $programs"
for name in $programs; do
    cmp -s "$work/programs/$name" "$work/unsigned/$name" || bad "$name is not the build's bytes"
done
if (cd "$work/unsigned" && sha256sum --quiet -c SHA256SUMS); then
    ok "unsigned: $programs and their SHA256SUMS"
else
    bad "the unsigned SHA256SUMS does not verify"
fi

# check_signed DIST [TSA-CAfile]: signed by our certificate, SHA256SUMS of the signed files,
# and without its signature each file is the unsigned release's.
check_signed() {
    local dist=$1 name tsa=() out
    [ -z "${2:-}" ] || tsa=(-TSA-CAfile "$2")
    [ "$(names "$dist")" = "$programs" ] || bad "$dist holds $(names "$dist"), not $programs"
    (cd "$dist" && sha256sum --quiet -c SHA256SUMS) || bad "$dist/SHA256SUMS does not verify"
    for name in $programs; do
        if cmp -s "$dist/$name" "$work/unsigned/$name"; then bad "$dist/$name is unsigned"; continue; fi
        if ! out=$(osslsigncode verify -CAfile "$pki/ca.pem" "${tsa[@]}" -in "$dist/$name" 2>&1); then
            echo "$out"
            bad "osslsigncode verify rejects $dist/$name"
        elif [ -n "${2:-}" ] && ! grep -q 'Timestamp Server Signature verification: ok' <<< "$out"; then
            echo "$out"
            bad "$dist/$name carries no valid time stamp"
        fi
        osslsigncode remove-signature -in "$dist/$name" -out "$work/removed.exe" >/dev/null 2>&1 ||
            bad "osslsigncode could not remove the signature of $dist/$name"
        cmp "$work/removed.exe" "$work/unsigned/$name" ||
            bad "$dist/$name without its signature is not the unsigned release's bytes"
        rm -f "$work/removed.exe"
    done
}

echo "== signed, the password from VELKOR_SIGN_PASSWORD"
if run_release "$work/signed.log" "$password" --prebuilt "$work/programs" \
        --sign "$pki/sign.pfx" --dist "$work/signed"; then
    check_signed "$work/signed"
    ok "signed: verified against the test authority, SHA256SUMS, the unsigned bytes without it"
    # The check above means something only if another authority is refused.
    ! osslsigncode verify -CAfile "$pki/other.pem" -in "$work/signed/Velkor.exe" >/dev/null 2>&1 ||
        bad "osslsigncode verify accepts a certificate authority that signed nothing"
else
    cat "$work/signed.log"; bad "the signed release failed"
fi

echo "== signed and time-stamped by a local RFC 3161 authority"
cat > "$pki/tsa.cnf" <<'EOF'
[tsa]
default_tsa = tsa_config
[tsa_config]
serial = ./tsaserial
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
EOF
(cd "$pki" && exec python3 - 2>"$work/tsa.log" <<'EOF') &
import http.server, subprocess
class Authority(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers['Content-Length']))
        reply = subprocess.run(['openssl', 'ts', '-reply', '-config', 'tsa.cnf', '-queryfile', '/dev/stdin',
                                '-signer', 'tsa.pem', '-inkey', 'tsa.key', '-chain', 'ca.pem',
                                '-out', '/dev/stdout'], input=query, capture_output=True)
        self.send_response(200 if reply.returncode == 0 else 500)
        self.send_header('Content-Type', 'application/timestamp-reply')
        self.send_header('Content-Length', str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)
server = http.server.HTTPServer(('127.0.0.1', 0), Authority)
open('port.tmp', 'w').write(str(server.server_address[1]))
__import__('os').rename('port.tmp', 'port')
server.serve_forever()
EOF
tsa_pid=$!
for _ in $(seq 100); do [ -s "$pki/port" ] && break; sleep 0.1; done
tsa_url=http://127.0.0.1:$(cat "$pki/port")
if NO_PROXY=127.0.0.1 no_proxy=127.0.0.1 run_release "$work/stamped.log" "$password" \
        --prebuilt "$work/programs" --sign "$pki/sign.pfx" --timestamp "$tsa_url" --dist "$work/stamped"; then
    check_signed "$work/stamped" "$pki/ca.pem"
    ok "time-stamped by $tsa_url, and still the unsigned bytes without the signature"
else
    cat "$work/stamped.log" "$work/tsa.log"; bad "the time-stamped release failed"
fi
kill "$tsa_pid"; wait "$tsa_pid" 2>/dev/null || true; tsa_pid=

echo "== signed, the password typed on a terminal"
# A pseudo-terminal: types the password once the question shows and echo is off, as a person
# would, or after a while even with echo on, so that an echo shows in the output.
if VELKOR_TYPED=$password TMPDIR="$work/tmp" python3 - "$release" --prebuilt "$work/programs" \
        --sign "$pki/sign.pfx" --dist "$work/typed" >"$work/typed.log" 2>&1 <<'EOF'; then
import os, pty, select, signal, sys, termios, time
typed = os.environ.pop('VELKOR_TYPED').encode() + b'\n'
os.environ.pop('VELKOR_SIGN_PASSWORD', None)
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
out, deadline, asked = b'', time.time() + 300, None
while True:
    if time.time() > deadline:
        out += b'\n(no end after 300 s: killed)\n'
        os.killpg(pid, signal.SIGKILL)
        break
    if typed and b'Password of ' in out:
        asked = asked or time.time()
        if not termios.tcgetattr(fd)[3] & termios.ECHO or time.time() > asked + 5:
            os.write(fd, typed)
            typed = b''
    if select.select([fd], [], [], 0.1)[0]:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
sys.stdout.buffer.write(out)
_, status = os.waitpid(pid, 0)
sys.exit(1 if typed else os.waitstatus_to_exitcode(status))
EOF
    if grep -qF "$password" "$work/typed.log"; then bad "the typed password was echoed"; fi
    [ -z "$(ls -A "$work/tmp")" ] || bad "the release left temporary files behind: $(ls -A "$work/tmp")"
    check_signed "$work/typed"
    ok "signed with the password typed on the terminal, without echo"
else
    cat "$work/typed.log"; bad "the release with the password typed on a terminal failed"
fi

echo "== failures leave the previous dist/ as it was"
mkdir "$work/no-velkor" "$work/no-velkor-clean" "$work/bad-checksum"
cp "$work/programs/velkor-clean.exe" "$work/no-velkor/"
cp "$work/programs/Velkor.exe" "$work/no-velkor-clean/"
cp "$work/programs/"*.exe "$work/bad-checksum/"
bad_checksum "$work/programs/velkor-clean.exe" "$work/bad-checksum/velkor-clean.exe"
# fails WHAT EXPECTED-MESSAGE PASSWORD|- ARGS...
fails() {
    local what=$1 expected=$2 pass=$3 dist=$work/case/dist
    shift 3
    rm -rf "$work/case" && mkdir "$work/case" && cp -a "$work/unsigned" "$dist"
    if run_release "$work/case.log" "$pass" --dist "$dist" "$@"; then
        cat "$work/case.log"; bad "$what: the release succeeded"
    elif ! grep -q -- "$expected" "$work/case.log"; then
        cat "$work/case.log"; bad "$what: no message \"$expected\""
    elif ! diff -r "$work/unsigned" "$dist" >/dev/null 2>&1 || [ "$(ls -A "$work/case")" != dist ]; then
        ls -la "$work/case" "$dist" 2>&1 || true
        bad "$what: dist/ changed, or something was left beside it"
    else
        ok "$what: \"$(grep -m1 -- "$expected" "$work/case.log")\""
    fi
}
pfx=$pki/sign.pfx
fails "a wrong password" "could not sign Velkor.exe" "not the password" --prebuilt "$work/programs" --sign "$pfx"
fails "no PKCS#12 file" "could not sign Velkor.exe" "$password" --prebuilt "$work/programs" --sign "$pki/garbage.pfx"
fails "no such file" "no such readable file" "$password" --prebuilt "$work/programs" --sign "$pki/none.pfx"
fails "no password, no terminal" "set VELKOR_SIGN_PASSWORD" - --prebuilt "$work/programs" --sign "$pfx"
fails "the time-stamp authority unreachable" "time-stamp authority" "$password" --prebuilt "$work/programs" \
    --sign "$pfx" --timestamp http://127.0.0.1:1
fails "a time stamp without signing" "needs --sign" - --prebuilt "$work/programs" --timestamp "$tsa_url"
fails "signed programs as input" "signed already" "$password" --prebuilt "$work/signed" --sign "$pfx"
fails "no Velkor.exe" "Velkor.exe is missing" - --prebuilt "$work/no-velkor"
fails "no velkor-clean.exe" "velkor-clean.exe is missing" - --prebuilt "$work/no-velkor-clean"
fails "a wrong PE checksum" "velkor-clean.exe without its signature is not" "$password" \
    --prebuilt "$work/bad-checksum" --sign "$pfx"

# Never replaced: a folder that holds more than a release, such as the checkout, even with
# the release's mark.
mkdir "$work/mixed"
cp -a "$work/unsigned/." "$work/mixed/"
echo "not the release's" > "$work/mixed/notes.txt"
cp -a "$work/mixed" "$work/mixed-before"
if run_release "$work/mixed.log" - --prebuilt "$work/programs" --dist "$work/mixed"; then
    bad "a folder holding other files: replaced"
elif ! grep -q "holds more than a release" "$work/mixed.log" || ! diff -r "$work/mixed-before" "$work/mixed"; then
    cat "$work/mixed.log"; bad "a folder holding other files: no message, or changed"
else
    ok "a folder holding other files: \"$(grep -m1 "holds more" "$work/mixed.log")\""
fi

if [ $failures -ne 0 ]; then
    echo "FAIL: $failures checks of the signed release failed"
    exit 1
fi
echo "ok: the signed release"
