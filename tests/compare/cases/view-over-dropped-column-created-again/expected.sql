/* Drop table-fields... */
DROP VIEW DBO.V

GO

ALTER TABLE DBO.T DROP COLUMN B
GO


/* Create Views... */
/* Create view: V (ViwData.CreateDependDef) */
SET QUOTED_IDENTIFIER OFF
GO

SET ANSI_NULLS OFF
GO

CREATE VIEW DBO.V
 AS 
SELECT A FROM dbo.T

GO

