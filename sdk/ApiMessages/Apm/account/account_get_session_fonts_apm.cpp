// The session voice fonts of the account (type 107).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

using HalynSystem::XmlElement;

namespace {

using Req = hn_req_account_get_session_fonts;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

using Resp = hn_resp_account_get_session_fonts;

// Type and Status words ignoring letter case; other texts read as 0 and
// other values are written "None".
constexpr ApmWord kFontTypeWords[] = {{1, "Root"}, {2, "User"}};
constexpr ApmWords kFontType{kFontTypeWords, 2, "None", false, 0};
constexpr ApmWord kFontStatusWords[] = {{1, "Free"}, {2, "NotFree"}};
constexpr ApmWords kFontStatus{kFontStatusWords, 2, "None", false, 0};

constexpr ApmField kFontFields[] = {
    /* 0 */ APM_INT(hn_voice_font, id, "ID", nullptr, Required, 0),
    /* 1 */ APM_INT(hn_voice_font, parent_id, "ParentID", nullptr, Required, 0),
    /* 2 */ APM_TEXT(hn_voice_font, name, "Name", nullptr, Required, nullptr),
    /* 3 */ APM_TEXT(hn_voice_font, description, "Description", nullptr, Required, nullptr),
    /* 4 */ APM_TEXT(hn_voice_font, expiration_date, "ExpirationDate", nullptr, Required, nullptr),
    /* 5 */ APM_INT(hn_voice_font, expired, "Expired", nullptr, Required, 0),
    /* 6 */ APM_TEXT(hn_voice_font, font_delta, "FontDelta", nullptr, Required, nullptr),
    /* 7 */ APM_TEXT(hn_voice_font, font_rules, "FontRules", nullptr, Required, nullptr),
    /* 8 */ APM_WORD(hn_voice_font, type, "Type", nullptr, Required, nullptr, kFontType),
    /* 9 */ APM_WORD(hn_voice_font, status, "Status", nullptr, Required, nullptr, kFontStatus),
};
constexpr uint8_t kFontReadOrder[] = {0, 1, 5, 2, 3, 4, 6, 7, 8, 9};
constexpr ApmRecordDesc kFont{sizeof(hn_voice_font),  kFontFields, ApmCount(kFontFields), kFontReadOrder,
                              sizeof(kFontReadOrder), nullptr};

APM_LIST_HOOKS(kFonts, Resp, session_fonts, session_font_count, "SessionFonts", "SessionFont", true,
               "//Response/Results/SessionFonts/SessionFont", "//Response/Results/SessionFonts", voice_font,
               hn_voice_font_list, kFont);
constexpr ApmField kResponseFields[] = {APM_CUSTOM(kFonts)};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_get_session_fonts, kRequest)
APM_RESPONSE_TYPE(account_get_session_fonts, kResponse, false)
