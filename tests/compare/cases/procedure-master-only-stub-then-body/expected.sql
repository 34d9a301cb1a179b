/* Create Procedure... */
CREATE PROCEDURE DBO.P @X INTEGER
 AS
begin Return 0 end
GO


/* Restore proc. body: P */
ALTER PROCEDURE DBO.P @X INTEGER
 AS BEGIN SELECT 1 END
GO
