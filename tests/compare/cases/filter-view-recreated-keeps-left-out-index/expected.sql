/* Alter View (Drop, Create)... */
/* Drop altered view: V */
DROP INDEX IX_V ON DBO.V
GO

DROP VIEW DBO.V

GO

/* Create altered view: V */
/* Create view: V (ViwData.CreateDependDef) */
SET QUOTED_IDENTIFIER ON
GO

SET ANSI_NULLS ON
GO

CREATE VIEW DBO.V
  WITH SCHEMABINDING
 AS 
SELECT Id, N, M FROM dbo.T

GO

/* Create index... */
CREATE UNIQUE CLUSTERED INDEX IX_V ON DBO.V(ID)
GO

CREATE INDEX IX_HIDE ON DBO.V(N)
WITH (FILLFACTOR = 80)
GO

exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'kept as it is', @level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'VIEW', @level1name=N'V', @level2type=N'INDEX', @level2name=N'IX_HIDE';
GO

