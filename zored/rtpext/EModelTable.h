// The E-model table's entry points for the transports of this library.
#pragma once

#include <ortp/ortp.h>

namespace RtpExt {

// A fresh entry for the session (payload -1 until emodel_init names one).
void EModelReset(const RtpSession *session, int payload);
void EModelErase(const RtpSession *session);

}  // namespace RtpExt
