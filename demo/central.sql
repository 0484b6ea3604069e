-- The chain's central data for shop S001, written the way the reference server keeps it: each
-- row with the change version it was last written at.
BEGIN IMMEDIATE;
UPDATE central_version SET version = version + 3;
INSERT OR REPLACE INTO central_rows (table_name, key_value, columns, version, deleted) VALUES
  ('T_SHOP', 'S001', '{"F_ID":"S001","F_NAME":"一号店","F_ADDRESS":"湖滨路 8 号","F_ISSTOP":false}', 1, 0),
  ('T_ROOM', 'R101', '{"F_ID":"R101","F_NAME":"大池","F_SHOPID":"S001","F_PRICE":88,"F_ISUSE":true,"F_SORT":1}', 2, 0),
  ('T_ROOM', 'R102', '{"F_ID":"R102","F_NAME":"足浴房","F_SHOPID":"S001","F_PRICE":128,"F_ISUSE":true,"F_SORT":2}', 3, 0);
COMMIT;
