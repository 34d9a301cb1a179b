-- a body that starts with a colon stays on the AS line: on a line of its own
-- it would read as a SQLCMD command
CREATE TABLE dbo.T (A int)
GO
CREATE VIEW dbo.V AS :SSQL8e
GO
CREATE TRIGGER dbo.TR ON dbo.T AFTER INSERT AS :x
GO
