// Resource ids of the framework tests' own template and strings (TestResources.rc).
#pragma once

#define IDD_TEST_DIALOG     300
#define IDC_BASE_BUTTON     1100
#define IDC_DERIVED_BUTTON  1101
#define IDC_SHARED_BUTTON   1102

#define IDS_FORMAT_TWICE    400
#define IDS_FORMAT_EDGES    401
#define IDS_FORMAT_NONE     402
#define IDS_FORMAT_CHINESE  403
#define IDS_LENGTH_253      410
#define IDS_LENGTH_254      411
#define IDS_LENGTH_255      412
#define IDS_LENGTH_256      413
#define IDS_CHINESE_254     414
#define IDS_CHINESE_255     415
#define IDS_CHINESE_600     416
#define IDS_MISSING         499
