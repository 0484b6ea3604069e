-- The demo shop on top of the KELVO schema: a counter the chain keeps in step, and a room the
-- central server no longer lists (the first full copy removes it).
INSERT INTO T_AUTOID (F_ID, F_TYPE, F_VALUE, F_FORMAT, F_REMARK, F_SHOPID) VALUES ('BillNo', 1, 1, 'B', N'账单号', 'S001')
INSERT INTO T_ROOM (F_ID, F_NAME, F_SHOPID, F_PRICE) VALUES ('R999', N'旧包间', 'S001', 50)
-- A shop that has never synchronised its download tables.
UPDATE T_SYN_BASETABLE SET SYS_CHANGE_VERSION = -1 WHERE F_ISGO = 1
