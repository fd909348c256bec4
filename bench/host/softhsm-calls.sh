#!/bin/bash
# The clean-up's module calls per token object, and its time, on SoftHSM2 tokens of 50 and
# 500 objects, beside OpenSC's pkcs11-tool listing the same token and deleting the same
# objects. Calls are counted by OpenSC's pkcs11-spy. Prints figures; asserts nothing.
# velkor-clean works on the token by its label, with SoftHSM2's free token beside it, and reads
# each object's label for its table: one call per object more than the clean-up itself.
# Usage: softhsm-calls.sh TREE   (a host tree with velkor-clean built)
set -euo pipefail
tree=$1
clean=$tree/bin/velkor-clean
softhsm=/usr/lib/softhsm/libsofthsm2.so
spy=/usr/lib/x86_64-linux-gnu/pkcs11/pkcs11-spy.so
pin=123456
work=$(mktemp -d /tmp/velkor-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export SOFTHSM2_CONF=$work/softhsm2.conf

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
tool() { pkcs11-tool --module "$1" --login --pin $pin "${@:2}" >/dev/null 2>&1; }
calls() { grep -cE '^[0-9]+: C_' "$1"; }
restore() { rm -rf "$work/tokens" && cp -a "$work/pristine" "$work/tokens"; }

# Holders of an old certificate with its key pair's private key and of a newer certificate
# with its private and public keys: 5 objects each, of which the clean-up destroys 2. Each
# holder's certificates are on key pairs of their own: the safe rule pairs keys by their
# public key, and one key pair under every certificate would keep every key.
make_token() {
    local objects=$1 holders=$(( $1 / 5 ))
    rm -rf "$work/tokens" "$work/pristine" && mkdir -p "$work/tokens"
    printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$work" > "$SOFTHSM2_CONF"
    softhsm2-util --init-token --free --label bench --so-pin 87654321 --pin $pin >/dev/null
    : > "$work/destroyed"
    for ((h = 0; h < holders; h++)); do
        local old new
        old=$(printf '%04x' $((2 * h))) new=$(printf '%04x' $((2 * h + 1)))
        for days in 30 365; do
            openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -outform DER -out "$work/key$days.der" 2>/dev/null
            openssl req -x509 -new -keyform DER -key "$work/key$days.der" -subj "/C=CN/O=Orvan Bank/CN=Holder $h" \
                -days $days -outform DER -out "$work/cert$days.der"
        done
        openssl pkey -inform DER -in "$work/key365.der" -pubout -outform DER -out "$work/pub.der"
        tool $softhsm --write-object "$work/cert30.der" --type cert --id "$old" --label "old$h"
        tool $softhsm --write-object "$work/key30.der" --type privkey --id "$old" --label "old$h"
        tool $softhsm --write-object "$work/cert365.der" --type cert --id "$new" --label "new$h"
        tool $softhsm --write-object "$work/key365.der" --type privkey --id "$new" --label "new$h"
        tool $softhsm --write-object "$work/pub.der" --type pubkey --id "$new" --label "new$h"
        printf 'cert %s\nprivkey %s\n' "$old" "$old" >> "$work/destroyed"
    done
    cp -a "$work/tokens" "$work/pristine"
}

per_object() { awk -v c="$1" -v n="$2" 'BEGIN { printf "%.2f", c / n }'; }

bench() {
    local objects=$1
    make_token "$objects"
    local destroyed
    destroyed=$(wc -l < "$work/destroyed")

    restore
    rm -f "$work/clean.log"
    echo $pin | PKCS11SPY=$softhsm PKCS11SPY_OUTPUT=$work/clean.log "$clean" --module "$spy" --token bench --yes >/dev/null 2>&1
    local clean_calls
    clean_calls=$(calls "$work/clean.log")

    restore
    rm -f "$work/tool.log"
    local start stop
    start=$(now_ms)
    PKCS11SPY=$softhsm PKCS11SPY_OUTPUT=$work/tool.log tool $spy --list-objects
    while read -r type id; do
        PKCS11SPY=$softhsm PKCS11SPY_OUTPUT=$work/tool.log tool $spy --delete-object --type "$type" --id "$id"
    done < "$work/destroyed"
    stop=$(now_ms)
    local tool_calls tool_ms=$((stop - start))
    tool_calls=$(calls "$work/tool.log")

    restore
    start=$(now_ms)
    local result
    result=$(echo $pin | "$clean" --module $softhsm --token bench --yes 2>/dev/null | tail -n 1)
    stop=$(now_ms)
    local left
    left=$(pkcs11-tool --module $softhsm --login --pin $pin --list-objects 2>/dev/null | grep -cE '^(Certificate|Private Key|Public Key) Object')

    echo "== token of $objects objects ($destroyed destroyed, $left left; clean-up said: $result)"
    printf '  %-44s %6d calls  %6s per object\n' "velkor-clean (one run)" "$clean_calls" "$(per_object "$clean_calls" "$objects")"
    printf '  %-44s %6d calls  %6s per object\n' "pkcs11-tool (1 listing + $destroyed deletions)" "$tool_calls" "$(per_object "$tool_calls" "$objects")"
    # The search for every object, then one for each class (certificates, private, public and
    # secret keys, data), which finds what a module leaves out of the first.
    printf '  %-44s %6d\n' "velkor-clean searches (1 for all, 5 by class)" \
        "$(grep -cE '^[0-9]+: C_FindObjectsInit' "$work/clean.log")"
    echo "  velkor-clean calls by function:"
    grep -E '^[0-9]+: C_' "$work/clean.log" | awk '{print $2}' | sort | uniq -c | sort -rn | sed 's/^/    /'
    printf '  %-44s %6d ms\n' "velkor-clean time, without the spy" "$((stop - start))"
    printf '  %-44s %6d ms\n' "pkcs11-tool time, with the spy" "$tool_ms"
}

bench 50
bench 500
