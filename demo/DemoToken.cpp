// The demo's token file: `DemoToken make FILE` writes a realistic token (one holder's
// expired and current certificates, a second holder, their key pairs, an orphan key and a
// data object); `DemoToken list FILE` prints its objects, one a line.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/SoftToken.h"
#include "testtoken/TokenFile.h"

namespace {

using testsupport::Certificate;
using testsupport::KeyObject;

const char kDemoPin[] = "12345678";
// Labels and names are UTF-8, as PKCS#11 keeps them.
const char kZhangWei[] = "\xe5\xbc\xa0\xe4\xbc\x9f";  // 张伟
const char kLiNa[] = "\xe6\x9d\x8e\xe5\xa8\x9c";       // 李娜

testtoken::TokenFile DemoToken() {
    testtoken::TokenFile file;
    file.slots.push_back(testsupport::UsableSlot(0, kDemoPin));
    const std::vector<unsigned char> expired = {0x01}, current = {0x02}, second = {0x03}, orphan = {0x09};
    file.objects = {
        Certificate(1, kZhangWei, "230630235959Z", expired),  KeyObject(2, CKO_PRIVATE_KEY, expired),
        KeyObject(3, CKO_PUBLIC_KEY, expired),                Certificate(4, kZhangWei, "280630235959Z", current),
        KeyObject(5, CKO_PRIVATE_KEY, current),               KeyObject(6, CKO_PUBLIC_KEY, current),
        Certificate(7, kLiNa, "271231235959Z", second),       KeyObject(8, CKO_PRIVATE_KEY, second),
        KeyObject(9, CKO_PUBLIC_KEY, second),                 KeyObject(10, CKO_PRIVATE_KEY, orphan),
        testsupport::DataObject(11),
    };
    return file;
}

const char* ClassName(const testtoken::Object& object) {
    if (!object.objectClass) return "(none)";
    switch (*object.objectClass) {
    case CKO_CERTIFICATE: return "certificate";
    case CKO_PRIVATE_KEY: return "private key";
    case CKO_PUBLIC_KEY: return "public key";
    case CKO_SECRET_KEY: return "secret key";
    case CKO_DATA: return "data";
    default: return "other";
    }
}

std::string Hex(const std::vector<unsigned char>& bytes) {
    std::string text;
    char pair[3];
    for (unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// A certificate's end of validity as YYYY-MM-DD, read by the system's certificate parser.
std::string NotAfter(const std::vector<unsigned char>& der) {
    PCCERT_CONTEXT certificate = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                              static_cast<DWORD>(der.size()));
    if (!certificate) return "(unreadable)";
    SYSTEMTIME time = {};
    FileTimeToSystemTime(&certificate->pCertInfo->NotAfter, &time);
    CertFreeCertificateContext(certificate);
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", time.wYear, time.wMonth, time.wDay);
    return text;
}

int List(const std::string& path) {
    testtoken::TokenFile file;
    std::string error;
    if (!testtoken::LoadTokenFile(path, file, error)) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    // The label last: its Chinese characters would upset the columns.
    std::printf("  %-6s %-12s %-4s %-10s %s\n", "handle", "class", "id", "not after", "label");
    for (const testtoken::Object& object : file.objects) {
        const bool isCertificate = object.objectClass == CKO_CERTIFICATE && object.value;
        std::printf("  %-6lu %-12s %-4s %-10s %s\n", static_cast<unsigned long>(object.handle), ClassName(object),
                    object.id ? Hex(*object.id).c_str() : "-", isCertificate ? NotAfter(*object.value).c_str() : "",
                    object.label ? object.label->c_str() : "");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc == 3 ? argv[1] : "";
    if (command == "make") return testtoken::SaveTokenFile(argv[2], DemoToken()) ? 0 : 1;
    if (command == "list") return List(argv[2]);
    std::fprintf(stderr, "usage: DemoToken make|list TOKEN_FILE\n");
    return 2;
}
