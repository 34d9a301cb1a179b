/* Alter View (Drop, Create)... */
/* Drop altered view: V1 */
DROP VIEW DBO.V0

GO

DROP VIEW DBO.V1

GO

/* Create altered view: V1 */
/* Create view: V1 (ViwData.CreateDependDef) */
SET QUOTED_IDENTIFIER OFF
GO

SET ANSI_NULLS OFF
GO

CREATE VIEW DBO.V1
 AS 
SELECT A FROM dbo.T WHERE A > 0

GO

/* Create Views... */
/* Create view: V0 (ViwData.CreateDependDef) */
CREATE VIEW DBO.V0
 AS 
SELECT A FROM dbo.V1

GO

