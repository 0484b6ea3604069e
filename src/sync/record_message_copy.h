#pragma once
// Local rows into RPC messages and back, through their JSON forms: keys matched without regard
// to case, zero values left out, date-times as RFC 3339 text with Z.
#include "auto_id/auto_id.pb.h"
#include "store/auto_id.h"
#include "store/update_log.h"
#include "update_log/update_log.pb.h"

namespace orvik {

updatelog::UpdateLogMsg UpdateLogMessage(const SQLUpdateLog& row);
autoidproto::AutoIdMsg AutoIdMessage(const SQLAutoID& counter);
// A field absent from the message leaves the member empty or 0; the handle stays unset.
SQLAutoID AutoIdRecord(const autoidproto::AutoIdMsg& message);

}  // namespace orvik
