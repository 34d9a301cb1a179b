/* Drop Trigger... */
DROP TRIGGER DBO.TR
GO

