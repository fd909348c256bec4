// Memory that runs out at any allocation of a clean-up run: the run ends with 1002 and the
// token keeps every object. Never an exception: it would unwind through the window
// procedure that runs the clean-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/support/AllocationFailure.h"
#include "tests/support/CertBuilder.h"
#include "tests/support/SoftToken.h"
#include "token/CertificateFacts.h"
#include "token/ClearExpiredCerts.h"
#include "token/ClearResult.h"
#include "token/win32/Win32TokenPlatform.h"

using namespace testsupport;

namespace {

class PresetPrompt : public PinPrompt {
public:
    bool Confirm() override { return true; }
    const char* PinBytes() const override { return pin_; }
    unsigned long PinLength() const override { return static_cast<unsigned long>(std::strlen(pin_)); }
    void WipePin() override { std::fill(pin_, pin_ + sizeof pin_, '\0'); }

private:
    char pin_[9] = "12345678";
};

// Its prompt is made before the run and it records nothing, so that every allocation
// during the run is the clean-up's own.
class QuietPlatform : public Win32TokenPlatform {
public:
    std::unique_ptr<PinPrompt> CreatePinPrompt() override { return std::move(prompt_); }
    void ShowMessage(const char*) override { ++messages; }

    int messages = 0;

private:
    std::unique_ptr<PinPrompt> prompt_ = std::make_unique<PresetPrompt>();
};

std::vector<CK_OBJECT_HANDLE> HandlesOf(const testtoken::TokenFile& file) {
    std::vector<CK_OBJECT_HANDLE> handles;
    for (const auto& object : file.objects) handles.push_back(object.handle);
    return handles;
}

TEST(AllocationFailure, AnyFailedAllocationEndsTheRunWith1002AndTheTokenKeepsEverything) {
    const std::vector<unsigned char> older = {0x01}, newer = {0x02}, unclaimed = {0x03};
    testtoken::TokenFile file;
    file.slots.push_back(UsableSlot());
    file.objects = {Certificate(1, "Holder", "251231235959Z", older),  KeyObject(2, CKO_PRIVATE_KEY, older),
                    Certificate(3, "Holder", "301231235959Z", newer),  KeyObject(4, CKO_PRIVATE_KEY, newer),
                    KeyObject(5, CKO_PUBLIC_KEY, unclaimed),           DataObject(6)};
    SoftToken token;

    unsigned long failed = 0;
    for (unsigned long nth = 1;; ++nth) {
        token.Write(file);
        QuietPlatform platform;
        int result = 0;
        bool happened = false;
        {
            AllocationFailure failure(nth);
            result = ClearExpiredCerts(platform);
            happened = failure.Happened();
        }
        if (!happened) {
            // Past the run's last allocation: it succeeds, and the failures above were real.
            EXPECT_EQ(0, result);
            EXPECT_EQ((std::vector<CK_OBJECT_HANDLE>{3, 4, 6}), token.RemainingHandles());
            break;
        }
        ++failed;
        EXPECT_EQ(1002, result) << "allocation " << nth;
        EXPECT_EQ(HandlesOf(file), token.RemainingHandles()) << "allocation " << nth;
        EXPECT_EQ(0, platform.messages) << "allocation " << nth;
        ASSERT_LT(nth, 1000u) << "the run never stops allocating";
    }
    EXPECT_GT(failed, 0u);
}

// velkor-clean reads a certificate's facts one allocation after another (its names in two
// passes, the hex of each part): whichever fails, the answer is kClearOutOfMemory.
TEST(AllocationFailure, AnyFailedAllocationOfACertificatesFactsGivesOutOfMemory) {
    CertificateFields fields;
    fields.subject = {{{"2.5.4.10", "Orvan Bank"}}, {{"2.5.4.3", "Alice, Smith"}, {"2.5.4.11", "Retail", kBmpString}}};
    const Bytes der = BuildCertificate(fields);
    QuietPlatform platform;
    PlatformCertificate* certificate = platform.DecodeCertificate(der.data(), static_cast<unsigned long>(der.size()));
    ASSERT_NE(nullptr, certificate);

    unsigned long failed = 0;
    for (unsigned long nth = 1;; ++nth) {
        CertificateFacts facts;
        int result = 0;
        bool happened = false;
        {
            AllocationFailure failure(nth);
            result = ReadCertificateFacts(platform, certificate, facts);
            happened = failure.Happened();
        }
        if (!happened) {
            EXPECT_EQ(kClearSuccess, result);
            EXPECT_EQ("CN=Alice\\, Smith+OU=Retail,O=Orvan Bank",
                      std::string(reinterpret_cast<const char*>(facts.subject.Data()), facts.subject.Size()));
            break;
        }
        ++failed;
        EXPECT_EQ(kClearOutOfMemory, result) << "allocation " << nth;
        ASSERT_LT(nth, 100u) << "the reading never stops allocating";
    }
    platform.FreeCertificate(certificate);
    EXPECT_GT(failed, 0u);
}

}  // namespace
