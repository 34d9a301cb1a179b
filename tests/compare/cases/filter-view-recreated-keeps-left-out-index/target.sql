-- the view changes: dropped and created again, and its indexes with it;
-- IX_HIDE is left out by the filter, so it comes back as the target has it
CREATE TABLE dbo.T (Id int NOT NULL, N int NULL, M int NULL)
GO
CREATE VIEW dbo.V WITH SCHEMABINDING AS SELECT Id, N FROM dbo.T
GO
CREATE UNIQUE CLUSTERED INDEX IX_V ON dbo.V (Id)
GO
CREATE INDEX IX_HIDE ON dbo.V (N) WITH (FILLFACTOR = 80)
GO
EXEC sp_addextendedproperty 'MS_Description', 'kept as it is', 'SCHEMA', 'dbo', 'VIEW', 'V', 'INDEX', 'IX_HIDE'
GO
