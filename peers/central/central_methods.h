/*
 * Names remote method paths in gRPC's form: a slash, the package and service, another slash and
 * the method. CentralScript looks scripts up by exact text, so a path with one wrong letter finds
 * no script. The views point at string literals, which live as long as the program.
 */
#pragma once
// The full paths of the central server's methods, as they travel on the wire. Scripts and
// records name methods by these.
#include <string_view>

namespace orvik::central::method {

inline constexpr std::string_view GetNeedSyncTables = "/syn.base.table.SynBaseTableService/GetNeedSyncTables";
inline constexpr std::string_view SyncToClient = "/syn.base.table.SynBaseTableService/SyncToClient";
inline constexpr std::string_view SyncToServer = "/syn.base.table.SynBaseTableService/SyncToServer";
inline constexpr std::string_view SyncAllToServer = "/syn.base.table.SynBaseTableService/SyncAllToServer";
inline constexpr std::string_view SyncCheckOutToServer = "/syn.base.table.SynBaseTableService/SyncCheckOutToServer";
inline constexpr std::string_view SyncReceiveToServer = "/syn.base.table.SynBaseTableService/SyncReceiveToServer";
inline constexpr std::string_view InitWorkerPara = "/syn.base.table.SynBaseTableService/InitWorkerPara";
inline constexpr std::string_view UpdateSystemTableToServer =
    "/syn.base.table.SynBaseTableService/UpdateSystemTableToServer";
inline constexpr std::string_view GetExecSQLByError = "/syn.base.table.SynBaseTableService/GetExecSQLByError";
// Two services have a method called Sync, so these constants carry the service in their names; the
// method name alone would clash.
inline constexpr std::string_view AutoIdSync = "/autoidproto.AutoIdService/Sync";
inline constexpr std::string_view Hello = "/updatelog.UpdateLogService/Hello";
inline constexpr std::string_view UpdateLogSync = "/updatelog.UpdateLogService/Sync";

}  // namespace orvik::central::method
