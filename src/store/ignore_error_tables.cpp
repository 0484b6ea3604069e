/*
 * Holds the fixed list of table names whose failed statements a sync batch may pass over, and
 * answers whether a given name is on it. The list is constant data with no other state, so lookups
 * need no set-up call and no locking.
 */
#include "store/ignore_error_tables.h"

#include <algorithm>

namespace orvik {

// The size is spelled out here and in the header's extern declaration, so adding or removing a
// name means changing both numbers. With a size larger than the list, the spare elements would be
// empty names, and an empty table name would then match.
const std::array<std::string_view, 105> ignoreErrorTables{
    "T_ACCOUNTTYPE",       "T_ACUPUNCTUREPOINT",  "T_ANDROIDMONITORCONFIG", "T_AREA",
    "T_BODYPARTS",         "T_CALL",              "T_CALLWRISTWATCH",       "T_CALLWRISTWATCHSETUP",
    "T_CALMONEYPARAMETER", "T_CALMONEYSERVICETYPE", "T_CANLIST",            "T_CARDMANGER",
    "T_CARDTYPE",          "T_CARDTYPEBYTIME",    "T_CASEHISTORY",          "T_CHECKOUTTYPE",
    "T_CLIENTPRICE",       "T_CONSUMECASEVOICE",  "T_CONTACTPERSON",        "T_DEPOT",
    "T_DIMISSIONTYPE",     "T_DISPOSEOPTION",     "T_DUCTMODEL",            "T_DUCTMODELDETIAL",
    "T_EFFECT",            "T_EXPENSESTYPE",      "T_EXTERNALVOICE",        "T_FLOOR",
    "T_FLOWAWAYTYPE",      "T_GOODS",             "T_GOODSADDCLOCKRULE",    "T_GOODSDEDUCTDETAIL",
    "T_GOODSDETAIL",       "T_GOODSPLUS",         "T_GoodsRebateByAmount",  "T_GoodsRebateByAmountGoodsIds",
    "T_GOODSREMARK",       "T_GoodsScoreRule",    "T_GOODSTIME",            "T_GOODSTYPE",
    "T_GOODSTYPE1",        "T_GOODUNIT",          "T_HANDBRAND",            "T_HANDBRANDTYPE",
    "T_HEADSHIP",          "T_HEADSHIPDETAIL",    "T_HEADSHIPMIXED",        "T_HEADSHIPPLUS",
    "T_HEADSHIPSCHEDULE",  "T_HEADSHIPTRAIT",     "T_HEALTHSOUPS",          "T_HORTATIVETYPE",
    "T_INTEGRALPROJECT",   "T_LEAVE",             "T_LEVEL",                "T_MERIDIAN",
    "T_MINISTERHEADSHIP",  "T_MONTH",             "T_MONTHFINANCIAL",       "T_MUSICLIST",
    "T_NOTICE",            "T_OPERATIONS",        "T_POINT",                "T_POPEDOM",
    "T_PRINTER",           "T_PRINTERSETUP",      "T_PROMOTION",            "T_REMINDSCHEME",
    "T_ROOM",              "T_ROOMCHECKTYPE",     "T_ROOMCOSTTYPE",         "T_RoomState",
    "T_ROOMTYPE",          "T_SATISFYCARD",       "T_SCHEDULE",             "T_SCHEDULETIME",
    "T_SEARCHCONDITION",   "T_SHOP",              "T_SHOPGOODS",            "T_SHOPGROUP",
    "T_SHOPGROUPDETAIL",   "T_SHOWGOODS",         "T_SHOWGOODSTYPE",        "T_SHOWWORKER",
    "T_SHOWWORKERTYPE",    "T_SMARTLIST",         "T_SOUND",                "T_SOUNDSETUP",
    "T_SOURCE",            "T_STOCKINTYPE",       "T_SupplementScoreRule",  "T_SYSTEM",
    "T_TALKTYPE",          "T_TEAM",              "T_TeamPKScore",          "T_TICKETTYPE",
    "T_TICKETTYPEGOODS",   "T_TIMEQUANTUM",       "T_UNIT",                 "T_USER",
    "T_WORKER",            "T_WORKERQUEUEPARAMETER", "T_WORKERROOM",        "T_WorkerSkill",
    "T_XUNLING",
};

bool IsIgnoreErrorTable(std::string_view tableName) {
  // A linear scan, because the entries are not in byte order: "T_GoodsScoreRule" stands between
  // "T_GOODSREMARK" and "T_GOODSTIME", so a binary search could miss names. Spelling counts too:
  // "T_GOODSSCORERULE" is not found, while "T_GoodsScoreRule" is.
  return std::find(ignoreErrorTables.begin(), ignoreErrorTables.end(), tableName) != ignoreErrorTables.end();
}

}  // namespace orvik
