-- +migrate Up notransaction
ALTER TABLE T_ROOM ADD F_PRICE2 money
GO
-- +migrate StatementBegin
CREATE PROCEDURE P_X AS
BEGIN
  SELECT 1;
END
-- +migrate StatementEnd
