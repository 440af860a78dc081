// The public error texts: every code of the table byte for byte, and the
// empty text everywhere else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "halyn/halyn.h"

namespace {

// The published table, one "- code "text"" line per entry. 20803 carries the
// mended text; every other typo is part of the interface.
const char kTable[] = R"TABLE(
- 1000 "Invalid XML"
- 1001 "Required Object does not exist"
- 1002 "Maximum number of connectors exceeded"
- 1003 "Maximum number of sessions exceeded"
- 1004 "Operation Failed"
- 1005 "User already logged in"
- 1006 "User already logged out"
- 1007 "User must be logged in to perform this operation"
- 1008 "Invalid argument"
- 1009 "Invalid username or password"
- 1010 "Insufficient privileges"
- 1011 "No such session"
- 1012 "Object not initialized"
- 1013 "Request context object not found"
- 1014 "SIP login failed."
- 1015 "Maximum number of sessions exceeed"
- 1016 "Wrong Connector"
- 1017 "Not Implemented"
- 1018 "Request Cancelled"
- 1019 "Invalid Session State"
- 1020 "Session Create Pending"
- 1021 "Session Terminate Pending"
- 1022 "Session Channel Text Denied"
- 1023 "Session Text Denied"
- 1024 "Session Message Build Failed"
- 1025 "Session Message Content Type Failed"
- 1026 "Session Media Connect/Disconnect Failed"
- 1027 "Session Does Not Have Text"
- 1028 "Session Does Not Have Audio"
- 1029 "Session Must Have Audio"
- 1030 "Session is not 3D"
- 1031 "Sesssion Group Not Found"
- 1032 "Request Type Not Supported"
- 1033 "Request Not Supported"
- 1034 "Multi Channel Denied"
- 1035 "Media Disconnect Not Allowed"
- 1036 "Prelogin Information Not Returned"
- 1037 "Subscription Not Found"
- 1038 "Invalid Subscription Rule Type"
- 1040 "Invalid Mask"
- 1041 "Invalid Connector State"
- 1042 "Buffer Too small"
- 1043 "File Open Failed"
- 1044 "File Corrupted"
- 1045 "File Write Failed"
- 1046 "Invalid File Operation"
- 1047 "No More Frames"
- 1048 "UnExpected End Of File"
- 1049 "File Write Failed Limit Exceeded."
- 1050 "Terminate Session Not Valid"
- 1051 "Max Playback Session Groups Exceeded"
- 1052 "Text Disconnect Not Allowed"
- 1053 "Text Connect Not Allowed"
- 1055 "Session Text Disabled"
- 1056 "Session Group Transmit Not Allowed"
- 1057 "Call Creation Failed"
- 1058 "RTP Timeout"
- 1059 "Account Misconfigured"
- 1060 "Maximum Number of Calls Exceeded"
- 1061 "No Session Ports Available"
- 1062 "Invalid Media Format"
- 1063 "Invalid Codec Type"
- 1064 "Render Device Does Not Exist"
- 1065 "Render Context Does Not Exist"
- 1067 "Render Source Does Not Exist"
- 1068 "Recording Already Active"
- 1069 "Recording Loop Buffer Empty"
- 1070 "Stream Read Failed"
- 1071 "Invalid SD KHandle"
- 1072 "Failed to Connecto to Voice Service"
- 1073 "Failed to Send Request to Voice Service"
- 1074 "Max Logins Per User Exceeded"
- 1075 "Max HTTP Data Response Size Exceeded"
- 1076 "Channel URI Required"
- 1077 "Invalid Capture Device For Requested Operation"
- 1078 "Loop Mode Recording Not Enabled"
- 1079 "Text Disabled"
- 1080 "Voice Font Not Found"
- 1081 "Cross Domain Logins Disabled"
- 1082 "Invalid Auth Token"
- 1083 "Invalid App Token"
- 1084 "Capacity Exceeded"
- 1085 "Already Initialized"
- 1086 "Not Initialized Yet"
- 1087 "Network Address Change"
- 1088 "Network Down"
- 1089 "Power State Change"
- 1090 "This handle has already been taken by another object."
- 1091 "Numeric Handles are reserved for internal SDK use."
- 1092 "No XLSP Configured"
- 1093 "XNetConnect Failed"
- 1094 "Request Canceled"
- 1095 "Call Terminated No Rtp Received"
- 1096 "Call Terminated by Client Due to Timeout"
- 7001 "No Render Devices Found"
- 7002 "No Capture Devices Found"
- 7003 "Invalid Render Device Specifier"
- 7004 "Render Device In Use"
- 7005 "Invalid Capture Device Specifier"
- 7006 "Capture Device In Use"
- 7009 "Unable Open Capture Device"
- 10006 "couldn't resolve host name"
- 10007 "couldn't connect to server"
- 10051 "SSL peer certificate was not ok"
- 20100 "Query is currently unavailable"
- 20121 "Access token has expired"
- 20122 "Access token has invalid signature"
- 20197 "Remote system not responding"
- 20198 "User not allowed to proxy."
- 20199 "Wrong proxy user credentials."
- 20200 "Wrong user credentials."
- 20201 "Expired user credentials."
- 20202 "Missing user credentials."
- 20203 "User not logged in."
- 20204 "Email address does not match email address on record for this user account."
- 20205 "User account is not in the active state"
- 20206 "User bump failed."
- 20207 "You have expended all of your user bumps for today. Please try again tomorrow."
- 20208 "Users are not allowed to bump their own score."
- 20210 "Not logged in as an administrator."
- 20211 "Not logged in as channel moderator."
- 20212 "Account not allowed to perform operation."
- 20213 "Operation is not allowed. User is not the channel owner."
- 20214 "Channel Owner must be in local domain."
- 20220 "Failed retrieving directory."
- 20221 "Failed searching directory."
- 20230 "Unknown product and version"
- 20240 "Failed talking to Emberfield Grid"
- 20300 "Required parameter(s) missing or invalid."
- 20301 "Unknown mode."
- 20302 "Unable to parse argument."
- 20400 "Account creation failed."
- 20401 "Account deactivate failed."
- 20402 "Account activation failed."
- 20403 "Account does not exist."
- 20404 "Failed retrieving account."
- 20405 "Failed updating account."
- 20406 "Failed deleting account."
- 20407 "Failed creating an alias."
- 20408 "Failed cancelling account."
- 20409 "Failed deleting an alias."
- 20410 "Failed retrieving source user."
- 20411 "Failed adding buddy."
- 20412 "Failed updating buddy."
- 20413 "Failed retrieving buddy list."
- 20414 "Buddy not found."
- 20415 "Failed deleting buddy."
- 20420 "Failed adding buddy group."
- 20421 "Failed updating buddy group."
- 20422 "Failed deleting buddy group."
- 20423 "Failed adding buddy to group."
- 20424 "Failed deleting buddy from group."
- 20425 "Failed moving buddy to group."
- 20430 "Failed retrieving buddy image."
- 20431 "Failed setting buddy image."
- 20432 "Failed retrieving channel image."
- 20433 "Failed setting channel image."
- 20434 "Failed deleting buddy image."
- 20435 "Failed deleting channel image."
- 20436 "Failed setting new owner for channel."
- 20437 "Failed setting message of the day for channel."
- 20438 "Failed getting message of the day for channel."
- 20439 "Unknown Channel or Folder."
- 20440 "Failed getting list of users in channel."
- 20441 "Failed to ban / unban user from channel."
- 20450 "Failed retrieving source user."
- 20451 "Failed adding channel."
- 20452 "Failed updating or deleting channel."
- 20453 "Failed retrieving channel list."
- 20460 "Failed adding channel favorites group."
- 20461 "Failed updating channel favorites group."
- 20462 "Failed deleting channel favorites group."
- 20463 "Failed adding channel favorite to group."
- 20464 "Failed deleting channel favorite from group."
- 20465 "Failed moving channel favorite to group."
- 20470 "Failed retrieving source user."
- 20471 "Failed adding channel favorite."
- 20472 "Failed updating or deleting channel favorite."
- 20473 "Failed retrieving channel favorites list."
- 20474 "Channel favorite not found."
- 20499 "Failed connecting to buddy image Database."
- 20500 "Feature name unknown."
- 20501 "Failed retrieving feature(s)."
- 20502 "Failed setting feature(s)."
- 20503 "Failed updating feature(s)."
- 20504 "Failed deleting feature(s)."
- 20505 "Failed retrieving source user."
- 20506 "Failed retrieving feature list."
- 20510 "Property name unknown."
- 20511 "Failed retrieving property."
- 20512 "Failed setting property."
- 20513 "Failed updating property."
- 20514 "Failed deleting property."
- 20515 "Failed retrieving source user."
- 20516 "Failed retrieving property list."
- 20550 "Failed executing query. Result set is too large."
- 20601 "Failed adding watcher."
- 20602 "Failed updating watcher."
- 20603 "Failed deleting watcher."
- 20604 "Failed retrieving watcher list."
- 20610 "Failed placing an annnonymous call."
- 20611 "Failed hanging up an annonymous call."
- 20666 "Service unavailable, try again later."
- 20698 "Failed creating folder."
- 20699 "Failed deleting channel or folder."
- 20700 "Target user not in channel."
- 20701 "Failed mute all on channel."
- 20702 "Failed unmute all on channel."
- 20703 "Failed invite on channel."
- 20704 "Failed retrieving ACL for channel."
- 20705 "Failed adding ACL to channel."
- 20706 "Failed deleting ACL from channel."
- 20707 "Failed locking channel."
- 20708 "Failed unlocking channel."
- 20709 "Failed creating channel."
- 20710 "Failed retrieving channel."
- 20711 "User is not on channel."
- 20712 "Unable to complete channel lookup."
- 20713 "Channel participant limit reached"
- 20714 "Channel temporarily offline"
- 20715 "Channel lookup failed"
- 20716 "Failed dialout on channel."
- 20717 "Channel not found."
- 20718 "Failed changing conference media."
- 20719 "Failed drop all on channel"
- 20720 "Font creation failed."
- 20721 "Font update failed."
- 20722 "User font creation failed."
- 20723 "User font update failed."
- 20724 "Unknown or expired font."
- 20725 "Font has not been purchased yet."
- 20726 "Failed retrieving font."
- 20800 "The channel control server is unavailable."
- 20801 "Multichannel command error."
- 20802 "Access to channel is denied via ACL list."
- 20803 "User is banned from this channel."
- 20804 "Channel is locked."
- 20805 "Channel limit has been reached."
- 20806 "Channel is password protected or wrong password."
- 20807 "Attempt to add session for unknown channel."
- 20900 "Conference server command error."
- 21000 "Concurrency Limit Reached, Please try to login again at a later time."
- 21001 "Concurrency limiter:user not found, considered to have crashed without a signout.."
- 21100 "Failed posting cdr to the database."
- 21203 "Username already exists."
- 21204 "Username already exists in deleted state."
- 21205 "Username already exists in blocked state or Username is reserved."
- 21300 "No telephone number available."
- 21301 "Access code unknown"
- 21302 "Failed creating an access code"
- 21303 "No access code parameters are set to be updated"
- 21304 "Access code update failed"
- 21400 "SMS Message Queued"
- 21410 "Event creation failed."
- 21411 "Event update failed."
- 21412 "Event delete failed."
- 21413 "Event join failed."
- 21414 "Event leave failed."
- 21500 "Captcha code does not match."
- 21600 "Login Failed. Unknown Account."
- 21601 "Login Failed. Invalid Password."
- 21602 "Login Failed. Account has not been activated."
- 21603 "Login Failed. Account has been disabled."
- 21604 "Login Failed. Please contact support."
- 22001 "Application not enabled"
- 22002 "Application Limit Reached, Please try to login again at a later time."
)TABLE";

// Turns the raw text of kTable into a map from code to expected text. The map is built afresh on
// each call and returned by value, so a caller can't disturb another's copy. The parser does no
// validation of its own: it relies on every non-empty line having the shape dash, space, decimal
// code, space, quoted text, with the closing quote as the very last character. The size check in
// the test below is what notices lost or doubled entries.
std::map<int, std::string> ParseTable() {
    std::map<int, std::string> table;
    std::istringstream in(kTable);
    std::string line;
    while (std::getline(in, line)) {
        // The raw string begins with a line break straight after its opening parenthesis, so the
        // first line read is empty and has to be skipped. Without this, the parser would look for
        // a code two characters into an empty string. The line break at the end of the table adds
        // no further line, because getline then finds nothing left to read and ends the loop.
        if (line.empty()) continue;
        // Finds the opening quote, which is the first one in the line. Its position depends on the
        // number of digits in the code: index 7 for a four-digit code, 8 for a five-digit one. An
        // apostrophe, as in the text of 10006, doesn't match.
        size_t q = line.find('"');
        // The offset 2 steps over the dash and the space, and atoi stops at the space behind the
        // digits. The length leaves out everything up to the opening quote as well as the closing
        // one. For code 1000 the line has 20 characters and q is 7, so 11 characters are taken
        // from index 8, which is exactly "Invalid XML". A trailing blank after the closing quote
        // would shift this and leave the quote in the text. If a code appears twice, the later
        // line replaces the earlier one.
        table[std::atoi(line.c_str() + 2)] = line.substr(q + 1, line.size() - q - 2);
    }
    return table;
}

// Compares the library with the whole table in both directions: a listed code must give its exact
// text, and a code between or around the listed ones must give an empty string, not a null pointer
// or a generic message. Because gaps are swept too, a code added to the library alone fails here
// if it lies within the loop's range.
TEST(ErrorStrings, EveryCodeGivesItsTextAndEveryOtherValueTheEmptyText) {
    std::map<int, std::string> table = ParseTable();
    // Guards the parsed table before it is used as the reference. A dropped line or a duplicated
    // code makes the map smaller than expected, and the ASSERT form then ends the test, so the
    // sweep never runs against a damaged table. Adding or removing an entry in kTable means
    // changing this number as well.
    ASSERT_EQ(266u, table.size());
    // Both ends are included. The range starts below zero, to cover a few negative values, and
    // runs past 22002, the highest code in the table. An entry above 23000 would still be counted
    // in the size check but not compared, so the upper bound has to grow with the table.
    for (int code = -3; code <= 23000; ++code) {
        // Uses find because the subscript operator would insert an empty entry for each code that
        // isn't listed.
        auto i = table.find(code);
        const char *text = hn_get_error_string(code);
        // Has to come before the comparison below, which builds on std::string: comparing a
        // std::string with a null char pointer is undefined behaviour. ASSERT leaves the test at
        // once, and the streamed code shows which value returned null.
        ASSERT_NE(nullptr, text) << code;
        // An unlisted code, such as 1039, is expected to give an empty string; a listed one, its
        // table text. As one side is a std::string, the characters are compared and not the
        // addresses. EXPECT lets the loop go on, so one run reports every code that differs.
        EXPECT_EQ(i == table.end() ? std::string() : i->second, text) << code;
    }
    // The two ends of a 32-bit int lie far outside the sweep, so they are tried one by one. The
    // smallest value is written as a subtraction because 2147483648 doesn't fit in an int, and the
    // minus sign would only be applied after the literal had been given a wider type.
    EXPECT_STREQ("", hn_get_error_string(-2147483647 - 1));
    EXPECT_STREQ("", hn_get_error_string(2147483647));
}

// Repeats selected entries as literals that don't come from kTable. If someone tidies the spelling
// in both the table and the library, the sweep above still passes, but this test fails.
TEST(ErrorStrings, QuirksStayAndTheCorruptedTextIsMended) {
    // The rows fall into groups. 1015 and 1003 differ only in the spelling of the last word, as do
    // 1018 and 1094, so neither pair may be merged. 20410 and 20515 share one text, which shows
    // that a text doesn't identify a single code. The rows with an empty text are values missing
    // from the table, some of them close to listed codes, such as 1039 between 1038 and 1040. The
    // array takes its size from the rows, so a new one needs no count.
    struct Case {
        int code;
        const char *text;
    } cases[] = {
        {20803, "User is banned from this channel."},
        {1015, "Maximum number of sessions exceeed"},
        {1003, "Maximum number of sessions exceeded"},
        {1018, "Request Cancelled"},
        {1094, "Request Canceled"},
        {1071, "Invalid SD KHandle"},
        {21001, "Concurrency limiter:user not found, considered to have crashed without a signout.."},
        {20410, "Failed retrieving source user."},
        {20515, "Failed retrieving source user."},
        {1039, ""},
        {1054, ""},
        {1066, ""},
        {20101, ""},
        {20120, ""},
        {10003, ""},
        {10028, ""},
        {10077, ""},
        {0, ""},
    };
    // EXPECT_STREQ compares contents and treats a null pointer as different from an empty string,
    // so this loop needs no separate null check. A failing row prints its code and the remaining
    // rows still run.
    for (const Case &c : cases) EXPECT_STREQ(c.text, hn_get_error_string(c.code)) << c.code;
}

}  // namespace
