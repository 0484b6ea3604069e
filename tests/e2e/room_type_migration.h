#pragma once
// A migration for end-to-end runs: KELVO's server package 3.2.0 offered to a shop whose schema is
// at 3.1.0, and the maker's two scripts for that range (a room-type table, then one row in it).
#include <string>

#include "agent_shop.h"

namespace orvik::test {

// T-SQL for AgentShopOptions::extraSql: the offered server package in the shop's package list.
inline constexpr const char* kOfferedKelvo320 =
    "INSERT INTO client_app_version (uid, client_uid, kind, update_ver, update_url) "
    "VALUES ('u1', 'c1', N'KELVO服务器', '3.2.0', ':1357/file/3.2.0/KELVO服务器/update.inf')";

// Hosts the two scripts and scripts the maker's range 3.1.0..3.2.0 to name them.
void OfferRoomTypeScripts(AgentShop& shop);

}  // namespace orvik::test
