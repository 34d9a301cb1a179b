/* Drop table-fields... */
ALTER TABLE DBO.T DROP COLUMN OLD
GO

