/*
 * Takes both paths from the environment at each use, an empty variable counting as unset.
 */
#include "ModuleFiles.h"

namespace testtoken {

std::string TokenFilePath() {
    const std::string path = EnvironmentValue("AETPKSS1_TOKEN");
    return path.empty() ? ThisModuleFolder() + "AETPKSS1.token" : path;
}

void AppendToCallLog(const std::string& line) {
    const std::string path = EnvironmentValue("AETPKSS1_LOG");
    if (!path.empty()) AppendLineToFile(path, line);
}

}  // namespace testtoken
