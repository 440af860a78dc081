// The internal error numbers the library's operations return in a
// MethodResult, and the public result codes, named once. 0 is success. The
// API translates the first into the second for the application; the numbers
// themselves are what callers and logs compare.
#pragma once

#include <cstdint>

namespace HalynSystem {

enum : uint32_t {
    kErrorNone = 0,

    kErrorInvalidArgument = 3001,
    // Invalid state: the object is not in the state the call needs; no
    // handler or object took the call, or its apartment is gone; no open
    // socket.
    kErrorInvalidState = 3002,
    // A failure without a reason (at login: no proxy, realm or SIP secret),
    // or a value that is no boolean word.
    kErrorNoReason = 3003,
    // Text that does not parse.
    kErrorNotParsed = 3004,
    kErrorCancelled = 3005,
    // No object of that name or URI: a session or a participant.
    kErrorNotFound = 3006,
    kErrorUnsupportedRequestType = 3007,
    // An operation the object cannot do as it is: reading a listening
    // socket; a position in a channel that is not positional.
    kErrorInvalidOperation = 3018,
    // Required data is present but empty.
    kErrorNoData = 3010,
    // An event text whose type attribute names no event type.
    kErrorUnknownEventType = 3020,
    // Audio devices: a context already holds its only source; the platform
    // refused to open a capture device (or the audio unit failed in a call);
    // a capture device already open; no capture or render device of that
    // name; a file that does not load.
    kErrorSourceAlreadyExists = 3013,
    kErrorDeviceOpenFailed = 3021,
    kErrorDeviceAlreadyOpen = 3023,
    kErrorNoSuchCaptureDevice = 3024,
    kErrorNoSuchRenderDevice = 3026,
    kErrorFileNotLoadable = 3039,
    // Socket failures.
    kErrorSocketSelectFailed = 3056,
    // A device id that no factory enumerated.
    kErrorNoDeviceFactory = 3063,
    // XML path queries: no element matches, no such attribute, malformed query.
    kErrorXmlNoMatch = 3069,
    kErrorXmlNoAttribute = 3070,
    kErrorXmlBadQuery = 3073,
    // Presence rules the service refused to create (its code 601).
    kErrorAcceptRuleRefused = 3071,
    kErrorBlockRuleRefused = 3072,
    // Account administration: a grant document without its parts, and a
    // reply that names no result.
    kErrorBadGrantDocument = 3074,
    kErrorNoSoapResult = 3076,
    // No data or no room right now (a device queue short or full, the end of
    // a stored buffer); a capture device that disappeared.
    kErrorNoDataNow = 3091,
    kErrorCaptureDeviceRemoved = 3092,
    // Connectors: one exists already (this machine holds one at a time).
    kErrorTooManyConnectors = 3019,
    // Logins: the web accepted the account but the registrar refused its SIP
    // credentials; past the logins-per-account limit; a login, or a
    // connector's start, that a logout or shutdown cancelled.
    kErrorLoginMismatchedCredentials = 3034,
    kErrorTooManyAccountLogins = 3058,
    kErrorRequestCanceled = 3088,
    // Automatic logout reasons.
    kLogoutNetworkAddressChanged = 3081,
    kLogoutNetworkDown = 3082,
    kLogoutPowerStateChange = 3083,
    // Presence refusals: buddies and presence (or presence persistence, for
    // groups) off at login; no such buddy; no such buddy group.
    kErrorPresenceDisabled = 3059,
    kErrorNoSuchBuddy = 3042,
    kErrorNoSuchBuddyGroup = 3043,
    // Requests on an account: it is not logged in; it is already logging
    // out; its domain differs from the connector's and cross-domain logins
    // are off.
    kErrorNotLoggedIn = 3040,
    kErrorAlreadyLoggingOut = 3061,
    kErrorCrossDomainLoginsDisabled = 3079,
    // Caller-chosen object handles: already in use; digits only (those are
    // the library's own).
    kErrorHandleTaken = 3084,
    kErrorHandleNumeric = 3085,
    // A field that must hold a SIP URI does not.
    kErrorNotSipUri = 3094,
    // Channel URIs: too long, and not a channel URI.
    kErrorChannelUriTooLong = 3093,
    kErrorChannelUriInvalid = 3095,
    // Sessions and session groups: the channel is already in the group; the
    // target is not related to its container (a session not one of the
    // group's, a connector not one of this machine's); not a channel URI; an unknown
    // voice font; text asked of an account with text off.
    kErrorSessionExists = 3008,
    kErrorTargetNotRelated = 3009,
    kErrorNotChannelUri = 3062,
    kErrorUnknownVoiceFont = 3041,
    kErrorTextDisabled = 3066,
    // A channel's audio or text not in the state the request needs: audio
    // or text still joined (3045, 3046), audio or text not joined (3028,
    // 3029), text already joining or joined (3030).
    kErrorAudioNotDisconnected = 3045,
    kErrorTextNotDisconnected = 3046,
    kErrorAudioNotConnected = 3028,
    kErrorTextNotConnected = 3029,
    kErrorTextNotDisconnectedYet = 3030,
    // A channel's controls (besides kErrorInvalidOperation for a position
    // in a channel that is not positional): one's own mute or volume; a user
    // not in the roster.
    kErrorOwnMute = 3032,
    kErrorOwnVolume = 3033,
    kErrorNotInRoster = 3044,
    // Why a channel ended (besides kErrorDeviceOpenFailed when the audio
    // unit failed): no media for too long; banned; kicked.
    kErrorCallZombie = 3031,
    kErrorBannedFromChannel = 3096,
    kErrorKickedFromChannel = 3097,

    // Why a call could not start: the glue library's call limit; no port
    // pair left for its media.
    kErrorTooManyCalls = 3035,
    kErrorNoSessionPorts = 3036,
    // Why a call ended: the server's BYE saying no RTP came; no answer in
    // time; the server's BYE with another reason or none (banned and kicked
    // above).
    kErrorCallEndedNoRtp = 3089,
    kErrorCallEndedClientTimeout = 3090,
    kErrorCallEndedByServer = 3098,
    // The SIP provider: no free UDP port pair in the configured range.
    kErrorNoUdpPorts = 3017,
    // Headers or a content type that could change the SIP message they go
    // into.
    kErrorBadHeaderOrContentType = 3075,

    // Range bases, no errors themselves: base + n.
    // A request the account service refused: its code n.
    kErrorWebServiceBase = 20000,
    // An XML document the parser refused: its error n (from 1; its 0 means
    // no error, so the base itself is free for the no-root case below).
    kErrorXmlBase = 30000,

    // An XML document that parsed without a root element: the base itself.
    kErrorXmlNoRootElement = kErrorXmlBase,

    // HTTP transport failures.
    kErrorHttpBadUrl = 10003,
    kErrorHttpHostNotFound = 10006,
    kErrorHttpCannotConnect = 10007,
    kErrorHttpTimedOut = 10028,
    kErrorHttpCertificateRejected = 10077,
    // HTTP failures numbered as other platforms' URL loading numbers them,
    // negative (2^32 - n): an unsupported scheme or a refused redirect; the
    // connection lost or a broken reply; too many redirects; a body past
    // the cap; no secure connection.
    kErrorHttpUnsupportedUrl = 0u - 1002u,
    kErrorHttpConnectionLost = 0u - 1005u,
    kErrorHttpTooManyRedirects = 0u - 1007u,
    kErrorHttpBodyTooLarge = 0u - 1103u,
    kErrorHttpSecureConnectionFailed = 0u - 1200u,
};

// The public result codes: what the exported functions return and what a
// response's status code carries. Internal numbers above translate into them.
enum : int {
    kResultTargetNotFound = 1001,
    kResultOperationFailed = 1004,
    // Also a refused allocator hook set (the allocator, below this layer,
    // spells it HN_MEMORY_HOOKS_REFUSED) and a codec setting out of range.
    kResultInvalidArgument = 1008,
    kResultInvalidCredentials = 1009,
    kResultNotInitialized = 1012,
    kResultNotImplemented = 1017,
    // A session added to a group with neither audio nor text.
    kResultSessionMustHaveAudio = 1029,
    kResultRequestTypeNotSupported = 1032,
    kResultNoLongerSupported = 1033,
    // The out-of-process route: a handle without an endpoint, a voice service
    // that cannot be reached, a request that did not get through.
    kResultInvalidSdkHandle = 1071,
    kResultVoiceServiceConnectFailed = 1072,
    kResultVoiceServiceSendFailed = 1073,
    kResultAlreadyInitialized = 1085,
    // hn_on_application_exit while the library is still initialised.
    kResultStillInitialized = 1086,
};

}  // namespace HalynSystem
