#!/bin/bash
# Module calls per token object, and time, of one clean-up on SoftHSM2 tokens of 50, 500 and
# 5,000 objects: velkor-clean under either rule (a dry run, then a real one), Velkor.exe's core
# (the same clean-up as the Windows tool runs it, built for Linux), and OpenSC's pkcs11-tool
# and GnuTLS's p11tool listing the token and deleting what velkor-clean destroyed. Calls are
# counted by OpenSC's pkcs11-spy; times are taken without it, each run on a fresh copy of the
# same token.
#
# Each holder has a certificate and its successor, each with its key pair, issued by a CA for
# signing only: both rules destroy the older certificate and its keys.
#
# Fails on 500 objects when velkor-clean reads more than 1.2 times per object, or makes more
# than 1.2 calls per object and one for each object it destroys; and when a run destroys nothing.
# Usage: softhsm-calls.sh TREE   (a host tree with velkor-clean, velkor-core-run, velkor_slot_filter)
set -euo pipefail
tree=$1
clean=$tree/bin/velkor-clean
core=$tree/bin/velkor-core-run
filter=$(find "$tree/tests" -name 'libvelkor_slot_filter.so' | head -n 1)
softhsm=/usr/lib/softhsm/libsofthsm2.so
spy=/usr/lib/x86_64-linux-gnu/pkcs11/pkcs11-spy.so
pin=123456
work=$(mktemp -d /tmp/velkor-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export SOFTHSM2_CONF=$work/softhsm2.conf
export XDG_STATE_HOME=$work/state  # velkor-clean's backups
export GNUTLS_PIN=$pin
failed=0

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
tool() { pkcs11-tool --module "$1" --login --pin $pin "${@:2}" >/dev/null 2>&1; }
restore() { rm -rf "$work/tokens" && cp -a "$work/pristine" "$work/tokens"; }
left() { pkcs11-tool --module $softhsm --login --pin $pin --list-objects 2>/dev/null | grep -ciE '^(certificate|private key|public key|data) object' || true; }
count() { grep -cE "^[0-9]+: $1" "$2" || true; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The CA's certificate.
make_material() {
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/ca.key" 2>/dev/null
    cat > "$work/ca.cnf" <<'EOF'
[req]
distinguished_name = dn
x509_extensions = ca
[dn]
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
EOF
    openssl req -x509 -new -key "$work/ca.key" -config "$work/ca.cnf" -subj "/C=CN/O=Orvan Bank/CN=Bench CA" \
        -days 3650 -out "$work/ca.pem"
}

# Key pair N (its private key and its public key, DER), made once and used by every token size.
# Each certificate is on a key pair of its own: the safe rule pairs keys by their public key,
# and a key under a kept certificate too would stay.
key_pair() {
    local n=$1
    [ -f "$work/keys/$n.der" ] && return
    mkdir -p "$work/keys"
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -outform DER -out "$work/keys/$n.der" 2>/dev/null
    openssl pkey -inform DER -in "$work/keys/$n.der" -pubout -outform DER -out "$work/keys/$n.pub.der"
}

# Holders of 6 objects each (two certificates, two key pairs), then data objects up to the count.
make_token() {
    local objects=$1 holders=$(( $1 / 6 )) serial=1
    rm -rf "$work/tokens" "$work/pristine" && mkdir -p "$work/tokens"
    printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$work" > "$SOFTHSM2_CONF"
    softhsm2-util --init-token --free --label bench --so-pin 87654321 --pin $pin >/dev/null
    : > "$work/destroyed"
    for ((h = 0; h < holders; h++)); do
        local old new
        old=$(printf '%04x' $((2 * h))) new=$(printf '%04x' $((2 * h + 1)))
        for generation in "$old:30:old:$((2 * h))" "$new:365:new:$((2 * h + 1))"; do
            local id days label key
            IFS=: read -r id days label key <<< "$generation"
            label=$label$h
            key_pair "$key"
            openssl req -new -x509 -config "$work/ca.cnf" -extensions leaf -key "$work/keys/$key.der" -keyform DER \
                -CA "$work/ca.pem" -CAkey "$work/ca.key" -set_serial $((serial++)) \
                -subj "/C=CN/O=Orvan Bank/CN=Holder $h" -days $days -outform DER -out "$work/cert.der"
            tool $softhsm --write-object "$work/cert.der" --type cert --id "$id" --label "$label"
            tool $softhsm --write-object "$work/keys/$key.der" --type privkey --id "$id" --label "$label"
            tool $softhsm --write-object "$work/keys/$key.pub.der" --type pubkey --id "$id" --label "$label"
        done
        printf '%s\n' "$old" >> "$work/destroyed"
    done
    for ((d = holders * 6; d < objects; d++)); do
        echo "settings $d" > "$work/data.txt"
        tool $softhsm --write-object "$work/data.txt" --type data --label "data$d"
    done
    cp -a "$work/tokens" "$work/pristine"
}

# The figures of one pass, `RUN MODULE ARGS...`: once through the spy, whose calls it counts,
# then once on SoftHSM2 itself, timed; each on a fresh copy of the token. Prints "reads calls
# ms destroyed".
measure() {
    local objects=$1 run=$2
    shift 2
    restore
    rm -f "$work/spy.log"
    PKCS11SPY=$softhsm PKCS11SPY_OUTPUT=$work/spy.log $run $spy "$@"
    local reads calls
    reads=$(count C_GetAttributeValue "$work/spy.log") calls=$(count C_ "$work/spy.log")
    restore
    local start stop
    start=$(now_ms)
    $run $softhsm "$@"
    stop=$(now_ms)
    echo "$reads $calls $((stop - start)) $((objects - $(left)))"
}

# velkor-clean with ARGS.
clean_pass() {
    local module=$1
    shift
    echo $pin | "$clean" --module "$module" --token bench "$@" >/dev/null 2>&1 || true
}

# Velkor.exe's core, through the slot filter (SoftHSM2's free token is its last slot).
core_pass() { echo $pin | VELKOR_REAL_MODULE=$1 "$core" "$filter" >/dev/null 2>&1 || true; }

# pkcs11-tool: one listing, then a delete of each object that velkor-clean destroyed.
pkcs11_tool_pass() {
    local module=$1
    tool "$module" --list-objects || true
    while read -r id; do
        for type in cert privkey pubkey; do tool "$module" --delete-object --type $type --id "$id" || true; done
    done < "$work/destroyed"
}

# p11tool: one listing, then a delete of each holder's old certificate and keys by their ID.
p11tool_pass() {
    local module=$1
    p11tool --provider "$module" --login --list-all "pkcs11:token=bench" >/dev/null 2>&1 || true
    while read -r id; do
        p11tool --provider "$module" --login --batch --delete "pkcs11:token=bench;id=%${id:0:2}%${id:2:2}" >/dev/null 2>&1 || true
    done < "$work/destroyed"
}

row() {
    local objects=$1 name=$2 reads calls ms destroyed
    read -r reads calls ms destroyed <<< "$3"
    printf '  %-34s %6s %6s %8d %9d\n' "$name" "$(ratio "$reads" "$objects")" "$(ratio "$calls" "$objects")" "$ms" "$destroyed"
}

bench() {
    local objects=$1
    make_token "$objects"
    local safe_dry safe_run dialog_dry dialog_run core_run tool_run p11_run
    safe_dry=$(measure "$objects" clean_pass --rule safe --dry-run)
    safe_run=$(measure "$objects" clean_pass --rule safe --yes)
    dialog_dry=$(measure "$objects" clean_pass --rule dialog --dry-run)
    dialog_run=$(measure "$objects" clean_pass --rule dialog --yes)
    core_run=$(measure "$objects" core_pass)
    tool_run=$(measure "$objects" pkcs11_tool_pass)
    p11_run=$(measure "$objects" p11tool_pass)
    local safe_destroyed dialog_destroyed
    safe_destroyed=$(echo "$safe_run" | cut -d' ' -f4) dialog_destroyed=$(echo "$dialog_run" | cut -d' ' -f4)
    echo "== $objects objects: $(wc -l < "$work/destroyed") holders' old certificates with their key pairs;" \
        "the safe rule destroyed $safe_destroyed objects, the dialog's $dialog_destroyed"
    printf '  %-34s %6s %6s %8s %9s\n' "" "reads" "calls" "ms" "destroyed"
    printf '  %-34s %6s %6s\n' "" "/obj" "/obj"
    row "$objects" "velkor-clean safe, dry run" "$safe_dry"
    row "$objects" "velkor-clean safe, real run" "$safe_run"
    row "$objects" "velkor-clean dialog, dry run" "$dialog_dry"
    row "$objects" "velkor-clean dialog, real run" "$dialog_run"
    row "$objects" "Velkor.exe's core (dialog)" "$core_run"
    row "$objects" "pkcs11-tool, listing + deletes" "$tool_run"
    row "$objects" "p11tool, listing + deletes" "$p11_run"
    if [ "$safe_destroyed" -eq 0 ] || [ "$dialog_destroyed" -eq 0 ]; then
        echo "  FAIL: a rule destroyed nothing"
        failed=1
    fi
    if [ "$objects" -eq 500 ]; then
        # At most 1.2 reads and calls per object for a dry run, and one call more for each
        # object that a real run destroys.
        local reads calls destroyed
        for run in "$safe_dry" "$dialog_dry" "$safe_run" "$dialog_run"; do
            read -r reads calls _ destroyed <<< "$run"
            if awk -v r="$reads" -v n="$objects" 'BEGIN { exit !(r > 1.2 * n) }'; then
                echo "  FAIL: velkor-clean read $(ratio "$reads" "$objects") times per object, more than 1.2"
                failed=1
            fi
            if awk -v c="$calls" -v n="$objects" -v d="$destroyed" 'BEGIN { exit !(c > 1.2 * n + d) }'; then
                echo "  FAIL: velkor-clean made $(ratio "$calls" "$objects") calls per object, more than 1.2" \
                    "and one for each of the $destroyed it destroyed"
                failed=1
            fi
        done
    fi
}

make_material
for objects in ${VELKOR_BENCH_SIZES:-50 500 5000}; do bench "$objects"; done
exit $failed
