-- T is rebuilt for its column order; what the filter leaves out on it (or
-- referring to it) is created again as the target has it, except the index
-- on the column the master drops
CREATE TABLE dbo.T (Id int NOT NULL CONSTRAINT PK_T PRIMARY KEY, B int NULL, A int NULL, Old int NULL,
  CONSTRAINT CK_HIDE CHECK (A > 0))
GO
CREATE INDEX IX_HIDE ON dbo.T (A) INCLUDE (B)
GO
CREATE INDEX IX_OLD_HIDE ON dbo.T (Old)
GO
EXEC sp_addextendedproperty 'MS_Description', 'kept', 'SCHEMA', 'dbo', 'TABLE', 'T', 'INDEX', 'IX_HIDE'
GO
CREATE TABLE dbo.U (Id int NOT NULL, TId int NULL CONSTRAINT FK_HIDE REFERENCES dbo.T (Id))
GO
CREATE TRIGGER dbo.TR_HIDE ON dbo.T FOR DELETE AS RETURN
GO
EXEC sp_addextendedproperty 'MS_Description', 'on T', 'SCHEMA', 'dbo', 'TABLE', 'T', 'TRIGGER', 'TR_HIDE'
GO
