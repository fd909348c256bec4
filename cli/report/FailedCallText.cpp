/*
 * Joins a call's name with its return code as DescribeRv words it.
 */
#include "cli/report/FailedCallText.h"

#include <string>

#include "token/CkrNames.h"

Words DescribeFailedCall(const char* function, CK_RV rv) {
    return Tr("%s failed: %s", {std::string(function), DescribeRv(rv)});
}
