#include "cli/system/WindowsStore.h"

// Certificates live in applications' own stores there.
Words NoWindowsStoreText() {
    return Tr("--store clears the copies in the Windows certificate store, which this system does not have; run "
              "velkor-clean.exe on Windows for it");
}
