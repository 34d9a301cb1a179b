/* Alter Procedure... */
/* Alter (P) */
ALTER PROCEDURE DBO.P 
 AS BEGIN SELECT 2 END
GO
