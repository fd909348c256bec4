// The cautious rule: a second pass over a plan that the dialog's rule decided, keeping every
// object that the dialog's rule destroys without proof that it is spent. It turns "destroy"
// into "keep", and "keep" into "destroy" only where the dialog's rule kept an object for
// its CKA_ID alone and the public key proves it spent: a certificate renewed on the same key
// pair, and a key that belongs to a certificate that goes. The Windows tool's own decisions
// never depend on it.
#pragma once
#include <cstdint>

#include "token/CleanUpRun.h"

// A certificate goes only when a successor on the token provably does its job: the same
// subject and issuer (DER), the same key usage and extended key usage, valid from no earlier
// and until later, in force at `now` (ticks), and with a private key on the token under its
// identifier or with its public key. A certificate authority's certificate, one without a
// common name and one whose key may decrypt stay; so does one that shares its key pair or
// its ID with a kept certificate, unless that is its successor on the same key pair. A key
// belongs to the certificates whose public key it carries, whatever its ID; one whose public
// key no certificate carries, or that shows none, to the certificates of its ID. A key goes
// only when every certificate it belongs to goes, and never when none claims it; only private
// and public keys go, never a secret key or another object. An empty identifier claims
// nothing and is claimed by nothing.
void ApplyCautiousRule(CleanUpPlan& plan, std::uint64_t now);
