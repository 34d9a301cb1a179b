/* Create Table... */
CREATE TABLE DBO.T(A INTEGER NULL)
GO



/* Create Views... */
/* Create view: V (ViwData.CreateDependDef) */
CREATE VIEW DBO.V
 AS 
SELECT A FROM dbo.T

GO

