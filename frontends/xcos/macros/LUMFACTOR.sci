function [x, y, typ] = LUMFACTOR(job, arg1, arg2)
    // The factorization block: X (m x n) = U*S*V' with U (m x k), S (k x k,
    // diagonal) and V (n x k), k = min(m, n); dialog parameter [m n].
    x = [];
    y = [];
    typ = [];
    select job
    case "set" then
        x = arg1;
        exprs = x.graphics.exprs;
        while %t do
            [ok, dims, exprs] = scicos_getvalue(["Set lumfactor parameters"; "The singular value decomposition X = U*S*V'' of the m x n input X, k = min(m, n)"], "Dimensions of the input matrix X, [m n] (rows, columns)", list("vec", -1), exprs);
            if ~ok then
                break
            end
            [model, refusal] = lumfactor_ports(x.model, dims);
            if refusal == "" then
                x.graphics.exprs = exprs;
                x.model = model;
                break
            end
            message(refusal);
        end
    case "define" then
        dims = [3 3];
        [model, refusal] = lumfactor_ports(lumblocks_model(), dims);
        if refusal <> "" then
            error(refusal);
        end
        x = standard_define([4 4], model, sci2exp(dims), []);
        x = lumblocks_style(x, "X", ["U"; "S"; "V"]);
    end
endfunction

function [model, refusal] = lumfactor_ports(model, dims)
    [model, refusal] = lumblocks_ports(model, "lumfactor", list(dims));
endfunction
